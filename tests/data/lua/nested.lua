-- A level check from inside nested sets, and a message and a log line on the way.

ttest.begin("outer")
ttest.add("level one", "1", tostring(ttest.level()))
ttest.begin("inner")
ttest.add("level two", "2", tostring(ttest.level()))
coroutine.yield()
ttest.ende()
tolq.log("between the sets", "success")
ttest.add("back to one", "1", tostring(ttest.level()))
ttest.ende()
ttest.begin("after")
ttest.add("a fresh level", "1", tostring(ttest.level()))
ttest.ende()
