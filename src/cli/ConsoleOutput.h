#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class MachineHost;

// What the front end prints on the console: the banner, titled name lists in columns, and the
// messages a host queues for the user. Colours go through Console, so they appear only on a
// terminal; standard output is flushed before every colour change, so text written through
// different streams keeps its order.

// "Tolquin Tool <version>" in cyan, then the build identifier and an empty line.
void ShowBanner(std::ostream& out);

// Manipulators: flush the stream, then switch to red or back to the normal colour.
std::ostream& SetConsoleRed(std::ostream& stream);
std::ostream& ResetConsoleColour(std::ostream& stream);

// A yellow underlined title, then the names sorted and laid out down the columns of a console
// `width` characters wide (at least one column).
void ShowHeading(std::vector<std::string> names, int width, const std::string& title,
                 std::ostream& out);
// The width of the console on standard output; 80 when it is not a terminal.
int GetConsoleWidth();

// Cuts a text at CR, LF or CR LF. A final break adds no empty line; an empty text has no lines.
std::vector<std::string> SplitUserLines(const std::string& text);

// Every line of the text as "[USER] <line>", without colour. Control characters other than tab
// print as '?', since messages carry texts taken from files.
void ShowUserLine(const std::string& text, std::ostream& out);

// Prints and removes every queued message, oldest first: information yellow (dropped unprinted
// when quiet), warnings magenta, errors red, anything else green.
void ShowUserMessages(MachineHost& host, bool quiet, std::ostream& out);

// While script_running says a script of the host can still run, ticks the host and shows its
// messages, announcing the wait and its end; the queued messages are shown in any case.
void WaitForScript(MachineHost& host, const std::function<bool()>& script_running, bool quiet,
                   std::ostream& out);
