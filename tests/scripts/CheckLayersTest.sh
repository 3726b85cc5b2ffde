#!/usr/bin/env bash
# The layer check over a small clean tree, then over copies of it with one include or folder
# planted at a time: each crossing must fail the check and be named by file and line, and what the
# table allows (tests above every layer, a layer's own folder) must still pass.
# Usage: CheckLayersTest.sh <check-layers.sh> <clean tree>
set -uo pipefail
check=$1
clean=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | file the line is appended to (created if new) | line | status | text the output holds,
# with @LINE@ for the planted line's number
cases=(
    'clean tree|||0|check-layers: 4 includes, each within its layer'
    'machine includes a model|src/machine/Machine.h|#include "models/Model.h"|1|src/machine/Machine.h:@LINE@: machine may not include "models/Model.h"'
    'a model reads config|src/models/Model.cpp|#include "config/Config.h"|1|src/models/Model.cpp:@LINE@: models may not include "config/Config.h"'
    'a device includes tools beside it|src/peripherals/Device.cpp|#include "tools/BASICLister.h"|1|src/peripherals/Device.cpp:@LINE@: peripherals may not include "tools/BASICLister.h"'
    'spaces inside the directive|src/foundation/Result.h|  #  include "machine/Machine.h"|1|src/foundation/Result.h:@LINE@: foundation may not include "machine/Machine.h"'
    'a relative path out of the folder|src/machine/Machine.h|#include "../models/Model.h"|1|src/machine/Machine.h:@LINE@: "../models/Model.h" leaves the folder'
    'a path that climbs out of the folder it names|src/machine/Machine.h|#include "machine/../models/Model.h"|1|src/machine/Machine.h:@LINE@: "machine/../models/Model.h" leaves the folder'
    'a layer named in angle brackets|src/machine/Machine.h|#include <models/Model.h>|1|src/machine/Machine.h:@LINE@: machine may not include "models/Model.h"'
    'a folder with no row|src/gadgets/Gadget.h|#pragma once|1|src/gadgets: a folder with no row'
    'a test includes the top layer|tests/machine/MachineTest.cpp|#include "cli/RunDriver.h"|0|each within its layer'
    'a layer includes its own folder|src/machine/Machine.h|#include "machine/Pages.h"|0|each within its layer'
    'a library header in angle brackets|src/machine/Machine.h|#include <boost/optional.hpp>|0|each within its layer'
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name file line status text <<<"$entry"
    tree="$work/tree"
    rm -rf "$tree"
    cp -R "$clean" "$tree"
    if [ -n "$file" ]; then
        mkdir -p "$(dirname "$tree/$file")"
        printf '%s\n' "$line" >>"$tree/$file"
        text=${text//@LINE@/$(wc -l <"$tree/$file")}
    fi
    output=$(bash "$check" "$tree" 2>&1)
    got=$?
    problem=""
    if [ "$got" -ne "$status" ]; then
        problem="status $got, expected $status"
    elif [[ "$output" != *"$text"* ]]; then
        problem="the output does not hold: $text"
    elif [ "$status" -ne 0 ] && [[ "$output" != *"check-layers: 1 crossing of the layers"* ]]; then
        problem="more than the planted crossing reported"
    fi
    if [ -n "$problem" ]; then
        printf 'FAILED %s: %s\n%s\n' "$name" "$problem" "$output"
        failures=$((failures + 1))
    else
        printf 'ok     %s\n' "$name"
    fi
done
exit $((failures > 0))
