#pragma once
// The program's command line. Qt's own options (-platform, -style, ...) are
// Qt's; --help and --version are answered on standard output; of the file
// names the first is the one to open once the window shows.

#include <QString>
#include <QStringList>
#include <optional>

// The status the process ends with when its command line cannot be used.
inline constexpr int ExitUsage = 2;

// Answers --help or --version from the process's arguments, Qt's options
// still among them, before any window system is asked for, so that both work
// without a display. Returns the exit status when it answered.
std::optional<int> answerHelpOrVersion(int argc, char** argv);

// The first file named among the arguments Qt left (argv[0] first), made
// absolute; empty when none is named. Nothing after an unknown option, which
// is reported on standard error.
std::optional<QString> startFile(const QStringList& arguments);
