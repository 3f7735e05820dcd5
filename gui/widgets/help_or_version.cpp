// SPDX-License-Identifier: MIT
#include "widgets/help_or_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <string_view>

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
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(application);  // prints and exits
    return 0;
}

}  // namespace pelmora
