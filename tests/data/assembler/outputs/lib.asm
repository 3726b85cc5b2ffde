; An included file: its lines carry "+" in the listing.
SUB:    push bc
        pop bc
        ret
