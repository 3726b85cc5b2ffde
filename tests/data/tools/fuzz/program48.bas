 10 REM tolcli "test" : PRINT
 20 FOR i=1 TO 10: PRINT AT i,0;"Line ";i: NEXT i
 30 LET a$="abc"+CHR$ 65: IF a$<>"" THEN GO TO 10
 40 DEF FN f(x)=x*x: PRINT FN f(3): GO SUB 100
 50 DATA 1,2.5,1e10,BIN 101: READ a,b,c,d: RESTORE
 60 INPUT "Name? ";n$: BEEP .5,0: BORDER 1: PAPER 2: INK 7
 70 `PRINT` stays text: g.10: RANDOMIZE USR 3e4
100 RETURN
