// SPDX-License-Identifier: MIT
#include "widgets/help_or_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "widgets/parent_console.h"

namespace pelmora {

bool AsksForHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || word == "--help" || word == "--help-all" || word == "-v" || word == "--version")
            return true;
    }
    return false;
}

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* description)
{
    if (!AsksForHelpOrVersion(argc, argv))
        return std::nullopt;
    const bool console = UseParentConsole();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    // The usual answers printed here, as Qt prints them: Qt on Windows shows
    // a message box unless it sees a console or a redirection it knows.
    if (console && parser.parse(QCoreApplication::arguments()) && !parser.isSet("help-all")) {
        const QString answer = parser.isSet("version") ? QCoreApplication::applicationName() + ' ' +
                                                             QCoreApplication::applicationVersion() + '\n'
                                                       : parser.helpText();
        std::fputs(answer.toLocal8Bit().constData(), stdout);
        std::exit(EXIT_SUCCESS);  // as Qt's own answer ends the program
    }
    parser.process(application);  // errors and --help-all: Qt prints and exits
    return 0;
}

}  // namespace pelmora
