// SPDX-License-Identifier: MIT
#include "cli/completion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <ostream>

#include "image/field_table.h"
#include "image/image_fields.h"

namespace pelmora::cli {

namespace {

// What a word in a given place may be.
enum class ValueKind { None, File, HidrawNode, Choice, Field, Assignment, Command, Free };

// A default Word has kind None, and the writers read that as "takes no value". `choices` stays
// empty for the other kinds, whose candidates come from the model or from the file system.
struct Word {
    ValueKind kind = ValueKind::None;
    std::vector<std::string> choices;  // for Choice
};

// The names keep their dashes, the short ones first. The writers rely on the dashes: the fish one
// tells "-o" from "--output" by its length of 2.
struct OptionInfo {
    std::vector<std::string> names;  // "-o", "--output"
    std::string help;
    Word value;  // kind None: a flag
};

// `positionals` keeps the order of declaration, and the index is the argument's place on the
// command line: bash counts it from 0, zsh from 1. `lastRepeats` speaks of the final entry only.
struct CommandInfo {
    std::string name;
    std::string help;
    std::vector<OptionInfo> options;
    std::vector<Word> positionals;
    bool lastRepeats = false;  // set's FIELD=VALUE...
};

// The command table as the scripts need it.
struct Model {
    std::string program;
    std::vector<OptionInfo> global;
    std::vector<CommandInfo> commands;
    std::vector<std::string> fields;       // every field, as describe takes it
    std::vector<std::string> assignments;  // the fields set may change, with '='
};

// In CLI11 an empty group name keeps a subcommand out of the help; such a command is left out of
// the scripts as well.
bool Hidden(const CLI::App& command) { return command.get_group().empty(); }

// Empty parts are kept, so the result is never empty: "a||b" gives "a", "" and "b", and an empty
// text gives one empty string.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (auto end = text.find(separator); end != std::string::npos; end = text.find(separator, start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // What follows the last separator, or the whole text when there is none. For "bin|hex" the
    // loop has pushed "bin" and moved `start` to 4, so this adds "hex".
    parts.push_back(text.substr(start));
    return parts;
}

// Finds the types by probing, so that no second list has to be kept in step with the conversion
// functions.
std::vector<std::string> EepromTypeNames()
{
    std::vector<std::string> names;
    // The loop ends at the first number whose name does not convert back to it. The types must
    // therefore be numbered from 0 without a gap, and EepromTypeName must cope with being asked
    // for the number just past the last one.
    for (int type = 0; EepromTypeFromName(EepromTypeName(type)) == type; ++type)
        names.push_back(EepromTypeName(type));
    return names;
}

// A positional's kind, by the name its help shows.
Word PositionalWord(const std::string& name)
{
    // The names are compared exactly, and any other name ends up as File. A new positional that is
    // not a file needs its own line here, or the shells will offer file names for it.
    if (name == "FIELD=VALUE") return {ValueKind::Assignment, {}};
    if (name == "FIELD" || name == "PATTERN") return {ValueKind::Field, {}};
    if (name == "COMMAND") return {ValueKind::Command, {}};
    return {ValueKind::File, {}};
}

// An option's value, by the type name its help shows: "/dev/hidrawN", a
// list of words ("bin|hex|ihex|toml"), a FILE, or free text (VID:PID).
Word OptionWord(const CLI::Option& option)
{
    // CLI11 expects at most 0 items for a flag. This has to be asked first, because the tests
    // below judge only the type name and would make a flag Free at the latest.
    if (option.get_items_expected_max() == 0) return {};  // a flag
    const std::string type = option.get_type_name();
    if (type.find("hidraw") != std::string::npos) return {ValueKind::HidrawNode, {}};
    if (type == "TYPE") return {ValueKind::Choice, EepromTypeNames()};
    // Upper case marks a placeholder, lower case words to be typed as they stand: "bin|hex"
    // becomes two choices, while "VID:PID" has no '|' and goes on to Free. The lambda takes
    // unsigned char because std::isupper is undefined for negative values.
    const bool words = type.find('|') != std::string::npos &&
                       std::none_of(type.begin(), type.end(), [](unsigned char c) { return std::isupper(c); });
    if (words) return {ValueKind::Choice, Split(type, '|')};
    // FILE may be a part of the type name, but OUT must be all of it, since those letters could
    // easily occur inside another word.
    if (type.find("FILE") != std::string::npos || type == "OUT") return {ValueKind::File, {}};
    return {ValueKind::Free, {}};
}

// The first line of a help text: the scripts show one line per word.
std::string Summary(const std::string& help) { return help.substr(0, help.find('\n')); }

// Covers options with at least one dashed name, the help flag included. CommandOf makes the
// opposite test, so an option lands in exactly one of the two lists.
std::vector<OptionInfo> NamedOptions(const CLI::App& command)
{
    std::vector<OptionInfo> options;
    for (const CLI::Option* option : command.get_options()) {
        if (!option->nonpositional()) continue;
        OptionInfo info{{}, Summary(option->get_description()), OptionWord(*option)};
        // CLI11 stores names without their dashes, so they are put back here.
        for (const std::string& name : option->get_snames()) info.names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) info.names.push_back("--" + name);
        options.push_back(std::move(info));
    }
    return options;
}

CommandInfo CommandOf(const CLI::App& command)
{
    CommandInfo info{command.get_name(), Summary(command.get_description()), NamedOptions(command), {}, false};
    for (const CLI::Option* option : command.get_options()) {
        if (option->nonpositional()) continue;
        // With true, CLI11 returns the positional name, the one PositionalWord compares.
        info.positionals.push_back(PositionalWord(option->get_name(true)));
        // Each positional overwrites the flag, so the last one decides; a command without
        // positionals keeps false. An upper limit above 1 means that the argument may be given
        // again and again.
        info.lastRepeats = option->get_items_expected_max() > 1;
    }
    return info;
}

// Builds the one description all three writers work from. It reads the live CLI11 table and the
// field table, so a new option, command or field reaches each script without a change to the
// writers.
Model ModelOf(const CLI::App& app)
{
    Model model;
    model.program = app.get_name();
    model.global = NamedOptions(app);
    // The overload with a filter goes through the registered subcommands. Without an argument
    // CLI11 would return only those parsed on the current command line.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!Hidden(*command)) model.commands.push_back(CommandOf(*command));
    // As `fields` lists them, with the first bank's index, which a user
    // changes by hand.
    for (const FieldDef& field : FieldTable()) {
        // A field of a repeating section gets a path such as "i2c_bank[0]." plus its name; in
        // other sections the index is left out.
        const std::string path = std::string(SectionName(field.section)) +
                                 (SectionRepeats(field.section) ? "[0]" : "") + "." + FieldName(field);
        model.fields.push_back(path);
        // The '=' belongs to the candidate, so the user goes straight on to the value. Fields that
        // are not editable can be described but are not offered to set.
        if (field.editable) model.assignments.push_back(path + "=");
    }
    return model;
}

std::vector<std::string> CommandNames(const Model& model)
{
    std::vector<std::string> names;
    for (const CommandInfo& command : model.commands) names.push_back(command.name);
    return names;
}

// The words are joined as they are. Where the result is a space-separated list for a shell, a word
// must not contain a space itself, or it would be offered as two.
std::string Joined(const std::vector<std::string>& words, const char* separator = " ")
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// Single-quoted for a shell: ' closes, \' is the quote, ' opens again.
std::string ShellQuoted(const std::string& text)
{
    // For example, it's becomes 'it'\''s': the quoted "it", an escaped quote, then the quoted "s".
    // Spaces, '$' and '*' need no further treatment between single quotes.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Each word quoted: "i2c_bank[0]" would be a pattern to zsh.
std::vector<std::string> Quoted(const std::vector<std::string>& words)
{
    std::vector<std::string> quoted;
    for (const std::string& word : words) quoted.push_back(ShellQuoted(word));
    return quoted;
}

// ---- bash ------------------------------------------------------------------

// The bash words of a kind: a list for compgen -W, or the special ones the
// completion function knows.
std::string BashKind(const Word& word, const Model& model)
{
    // These strings are a small protocol with _pelmora_cli_complete_kind in the script, whose case
    // patterns must match them. Three choices give "words bash zsh fish", and the script strips
    // "words " and hands the rest to compgen. "free" has no pattern of its own, so it falls to the
    // last case, which offers nothing.
    switch (word.kind) {
    case ValueKind::None: return "";
    case ValueKind::File: return "file";
    case ValueKind::HidrawNode: return "hidraw";
    case ValueKind::Choice: return "words " + Joined(word.choices);
    case ValueKind::Field: return "field";
    case ValueKind::Assignment: return "assignment";
    case ValueKind::Command: return "words " + Joined(CommandNames(model));
    case ValueKind::Free: return "free";
    }
    // The switch covers each kind, so this is reached only with a value outside the enum.
    return "";
}

// The generated function has two uses in _pelmora_cli: its text says how to complete a value, and
// any text at all says that the next word is a value. A flag must therefore print nothing, or the
// word after it would be swallowed and the command missed.
void WriteBashValueKinds(const Model& model, std::ostream& out)
{
    out << "# What the word after COMMAND's OPTION is; nothing for a flag.\n"
           "_pelmora_cli_value_kind()\n{\n    case \"$1 $2\" in\n";
    auto cases = [&](const std::string& command, const std::vector<OptionInfo>& options) {
        for (const OptionInfo& option : options) {
            if (option.value.kind == ValueKind::None) continue;
            // The program's own options are taken after any command too.
            std::vector<std::string> patterns;
            // An option "-o", "--output" of read gives the pattern 'read -o'|'read --output'. For
            // the program's own options the star stays outside the quotes, as in *' --settings',
            // so it matches after any command and also before one, when $1 is empty.
            for (const std::string& name : option.names)
                patterns.push_back(command == "*" ? "*" + ShellQuoted(" " + name) : ShellQuoted(command + " " + name));
            out << "        " << Joined(patterns, "|") << ") echo " << ShellQuoted(BashKind(option.value, model))
                << " ;;\n";
        }
    };
    // A shell's case takes the first match, so the commands come before the "*" patterns; a
    // command's own option with a value then wins over a program option of the same name.
    for (const CommandInfo& command : model.commands) cases(command.name, command.options);
    cases("*", model.global);
    out << "    esac\n}\n\n";
}

void WriteBashPositionalKinds(const Model& model, std::ostream& out)
{
    out << "# What COMMAND's positional argument number N (from 0) is.\n"
           "_pelmora_cli_positional_kind()\n{\n    case $1 in\n";
    for (const CommandInfo& command : model.commands) {
        // Without an entry the function prints nothing for the command, and the script then offers
        // no candidates for its arguments.
        if (command.positionals.empty()) continue;
        out << "        " << command.name << ")\n            case $2 in\n";
        for (std::size_t i = 0; i < command.positionals.size(); ++i) {
            const bool last = i + 1 == command.positionals.size();
            // For a file followed by a repeating assignment this writes "0)" and then "*)". The
            // star catches argument 1 and all later ones; it must come last, or it would hide the
            // numbered cases. Without a repeating argument, numbers past the end print nothing.
            out << "                " << (last && command.lastRepeats ? "*" : std::to_string(i)) << ") echo "
                << ShellQuoted(BashKind(command.positionals[i], model)) << " ;;\n";
        }
        out << "            esac ;;\n";
    }
    out << "    esac\n}\n\n";
}

// Completing a word that starts with '-' uses this list, in which the program's options are merged
// into each command's.
void WriteBashOptions(const Model& model, std::ostream& out)
{
    std::vector<std::string> global;
    for (const OptionInfo& option : model.global) global.insert(global.end(), option.names.begin(), option.names.end());
    out << "# The options COMMAND takes (the program's own with none).\n"
           "_pelmora_cli_options()\n{\n    case $1 in\n";
    for (const CommandInfo& command : model.commands) {
        std::vector<std::string> names;
        for (const OptionInfo& option : command.options) names.insert(names.end(), option.names.begin(), option.names.end());
        // The version option is offered only before a command. A name the command already has,
        // such as its own help flag, is not added twice.
        for (const std::string& name : global)
            if (name != "-V" && name != "--version" && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        out << "        " << command.name << ") echo " << ShellQuoted(Joined(names)) << " ;;\n";
    }
    // While no command has been typed the script passes an empty word, which ends up in this case.
    out << "        *) echo " << ShellQuoted(Joined(global)) << " ;;\n    esac\n}\n\n";
}

// The field lists and the three lookup functions are generated; the rest is fixed text that calls
// them by name, so a function renamed in a writer above must be renamed in that text too.
void WriteBash(const Model& model, std::ostream& out)
{
    out << "# bash completion for " << model.program << "; written by '" << model.program
        << " completion bash'.\n\n"
        << "_pelmora_cli_fields=" << ShellQuoted(Joined(model.fields)) << "\n"
        << "_pelmora_cli_assignments=" << ShellQuoted(Joined(model.assignments)) << "\n\n";
    WriteBashValueKinds(model, out);
    WriteBashPositionalKinds(model, out);
    WriteBashOptions(model, out);
    // The raw string reaches the script unchanged, backslashes included. Its loop replays the
    // words before the cursor. With "--settings x write" typed, --settings has a value kind and is
    // remembered in value_of, x uses it up, and write becomes the command with positional still 0.
    // The word at the cursor is then completed as a value, an option, a command or a positional,
    // in that order of tests.
    out << R"SH(# Completes the word of KIND (as the functions above name it) from CUR.
_pelmora_cli_complete_kind()
{
    local kind=$1 cur=$2
    case $kind in
        file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        hidraw) mapfile -t COMPREPLY < <(compgen -W "$(compgen -G '/dev/hidraw*')" -- "$cur") ;;
        field) mapfile -t COMPREPLY < <(compgen -W "$_pelmora_cli_fields" -- "$cur") ;;
        assignment)
            # The value follows the '=' at once.
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -W "$_pelmora_cli_assignments" -- "$cur") ;;
        words\ *) mapfile -t COMPREPLY < <(compgen -W "${kind#words }" -- "$cur") ;;
        *) COMPREPLY=() ;;
    esac
}

_pelmora_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} command='' positional=0 value_of='' i word
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == '=' && -n $value_of ]]; then
            continue  # --type=24C02: bash makes the '=' a word of its own
        elif [[ -n $value_of ]]; then
            value_of=''
        elif [[ $word == -* ]]; then
            [[ -n $(_pelmora_cli_value_kind "$command" "$word") ]] && value_of=$word
        elif [[ -z $command ]]; then
            command=$word
        else
            ((positional++))
        fi
    done
    # A field's value, after its '=', is the user's to type.
    if [[ -z $value_of && ${COMP_WORDS[COMP_CWORD-1]} == '=' ]]; then
        return 0
    elif [[ -n $value_of ]]; then
        _pelmora_cli_complete_kind "$(_pelmora_cli_value_kind "$command" "$value_of")" "$cur"
    elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_pelmora_cli_options "$command")" -- "$cur")
    elif [[ -z $command ]]; then
        _pelmora_cli_complete_kind )SH"
        << ShellQuoted(BashKind({ValueKind::Command, {}}, model)) << R"SH( "$cur"
    else
        _pelmora_cli_complete_kind "$(_pelmora_cli_positional_kind "$command" "$positional")" "$cur"
    fi
    return 0
}
complete -F _pelmora_cli )SH"
        << model.program << "\n";
}

// ---- zsh -------------------------------------------------------------------

// Text inside an _arguments info: its brackets and colons are syntax.
std::string ZshText(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        // "[a:b]" becomes "\[a\:b\]". The backslash is escaped too, as it would otherwise act on
        // the character after it.
        if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The result is appended to an option or an argument number, so each non-empty one starts with ':'
// and has the _arguments form ":message:action".
std::string ZshAction(const Word& word, const Model& model)
{
    switch (word.kind) {
    case ValueKind::None: return "";
    case ValueKind::File: return ":file:_files";
    // The (N) lets the pattern expand to nothing when there is no such node; without it zsh
    // reports an error.
    case ValueKind::HidrawNode: return ":hidraw node:{local -a nodes=(/dev/hidraw*(N)); compadd -a nodes}";
    case ValueKind::Choice: return ":value:(" + Joined(word.choices) + ")";
    case ValueKind::Field: return ":field:{compadd -a _pelmora_cli_fields}";
    // The empty -S suffix keeps zsh from adding a space after the '=', where the value has to
    // follow.
    case ValueKind::Assignment: return ":field=value:{compadd -S '' -a _pelmora_cli_assignments}";
    case ValueKind::Command: return ":command:(" + Joined(CommandNames(model)) + ")";
    // An action of one space makes zsh show the message without offering any matches.
    case ValueKind::Free: return ":value: ";
    }
    return "";
}

void WriteZshOptions(const std::vector<OptionInfo>& options, const Model& model, std::ostream& out)
{
    for (const OptionInfo& option : options)
        for (const std::string& name : option.names) {
            // "--type=": its value may also follow in the same word, after an '='.
            const bool joined = option.value.kind != ValueKind::None && name.starts_with("--");
            // Each name gets a specification of its own, for example '--type=[help]:value:(...)'
            // for a long one. A backslash and a line break go before each, so the caller must
            // leave its _arguments line open and end it afterwards.
            out << " \\\n        "
                << ShellQuoted(name + (joined ? "=" : "") + "[" + ZshText(option.help) + "]" +
                               ZshAction(option.value, model));
        }
}

void WriteZsh(const Model& model, std::ostream& out)
{
    // zsh's completion setup looks for #compdef in the first line of a file, so nothing may be
    // written before it.
    out << "#compdef " << model.program << "\n# zsh completion for " << model.program << "; written by '"
        << model.program << " completion zsh'.\n\n"
        << "_pelmora_cli_fields=(" << Joined(Quoted(model.fields)) << ")\n"
        << "_pelmora_cli_assignments=(" << Joined(Quoted(model.assignments)) << ")\n\n"
        << "_pelmora-cli()\n{\n    local curcontext=$curcontext state line\n    local -a commands=(";
    // _describe separates name and help at the first unescaped colon, so colons within the help go
    // through ZshText.
    for (const CommandInfo& command : model.commands)
        out << "\n        " << ShellQuoted(command.name + ":" + ZshText(command.help));
    // -A: the program's options are parsed up to the command only; after it
    // they are the command's (each command's list repeats them).
    out << "\n    )\n    _arguments -C -A '-*'";
    WriteZshOptions(model.global, model, out);
    // The first argument sets $state to "command", the later ones to "argument". The double colon
    // narrows $words to the arguments matched there, so $words[1] is the command and the inner
    // _arguments counts from it.
    out << " \\\n        '1:command:->command' '*::argument:->argument'\n"
           "    case $state in\n"
           "        command) _describe -t commands command commands ;;\n"
           "        argument)\n"
           "            case $words[1] in\n";
    std::vector<OptionInfo> shared;
    for (const OptionInfo& option : model.global)
        if (std::find(option.names.begin(), option.names.end(), "--version") == option.names.end())
            shared.push_back(option);
    for (const CommandInfo& command : model.commands) {
        out << "                " << command.name << ")\n                    _arguments";
        std::vector<OptionInfo> options = command.options;
        // Whole name lists are compared here, not single names as in the bash writer: a program
        // option is left out only if the command has one with exactly the same names in the same
        // order.
        for (const OptionInfo& option : shared)
            if (std::none_of(options.begin(), options.end(), [&](const OptionInfo& o) { return o.names == option.names; }))
                options.push_back(option);
        WriteZshOptions(options, model, out);
        for (std::size_t i = 0; i < command.positionals.size(); ++i) {
            const bool repeats = i + 1 == command.positionals.size() && command.lastRepeats;
            // zsh numbers arguments from 1, so the first one is written as "1:file:_files"; a
            // repeating last one gets "*" in place of its number.
            out << " \\\n        " << ShellQuoted((repeats ? "*" : std::to_string(i + 1)) +
                                                    ZshAction(command.positionals[i], model));
        }
        out << " ;;\n";
    }
    // The script works in two ways. Autoloaded by zsh, the file itself is the body of the first
    // call, so it has to run the function at once; when sourced, it only registers the function
    // for the program.
    out << "            esac ;;\n    esac\n}\n\n"
           "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
           "    _pelmora-cli \"$@\"\n"
           "else\n"
           "    compdef _pelmora-cli "
        << model.program << "\nfi\n";
}

// ---- fish ------------------------------------------------------------------

std::string FishArguments(const Word& word, const Model& model)
{
    // -r says that the option needs a value, -F allows file names, and -x is -r with file names
    // turned off. The single quotes around the variables and the loop delay their expansion until
    // a completion is asked for, so a device plugged in later still shows up.
    switch (word.kind) {
    case ValueKind::None: return "";
    case ValueKind::File: return " -r -F";
    case ValueKind::HidrawNode: return " -x -a '(for node in /dev/hidraw*; echo $node; end)'";
    case ValueKind::Choice: return " -x -a " + ShellQuoted(Joined(word.choices));
    case ValueKind::Field: return " -x -a '$__pelmora_cli_fields'";
    case ValueKind::Assignment: return " -x -a '$__pelmora_cli_assignments'";
    case ValueKind::Command: return " -x -a " + ShellQuoted(Joined(CommandNames(model)));
    case ValueKind::Free: return " -x";
    }
    return "";
}

// `condition` is either empty or a complete " -n ..." part with its leading space, since it is put
// directly after the program's name.
void WriteFishOptions(const std::string& condition, const std::vector<OptionInfo>& options, const Model& model,
                      std::ostream& out)
{
    for (const OptionInfo& option : options) {
        out << "complete -c " << model.program << condition;
        // "-o" becomes " -s o" and "--output" becomes " -l output". All names of an option go on
        // one line, so fish treats them as one option.
        for (const std::string& name : option.names)
            out << (name.size() == 2 ? " -s " + name.substr(1) : " -l " + name.substr(2));
        out << FishArguments(option.value, model) << " -d " << ShellQuoted(option.help) << "\n";
    }
}

void WriteFish(const Model& model, std::ostream& out)
{
    const std::string program = model.program;
    // The "-f" line turns file names off for the whole program, which is why File words must ask
    // for them again with -F.
    out << "# fish completion for " << program << "; written by '" << program << " completion fish'.\n\n"
        << "set -g __pelmora_cli_fields " << Joined(model.fields) << "\n"
        << "set -g __pelmora_cli_assignments " << Joined(model.assignments) << "\n\n"
        << "complete -c " << program << " -f\n\n";
    // fish's own __fish_use_subcommand takes the value of --settings for the
    // command.
    std::vector<std::string> takingValues;
    // Collects the program options whose next word is a value and not the command.
    for (const OptionInfo& option : model.global)
        if (option.value.kind != ValueKind::None)
            takingValues.insert(takingValues.end(), option.names.begin(), option.names.end());
    // The function looks at the finished words after the program's name. With "--settings x" the
    // option sets skip, x is passed over and the result is 0: a command is still needed. A plain
    // word such as write returns 1. In "--settings=x" the value is in the same word, so it matches
    // '-*' and nothing is skipped.
    out << "# Whether the line has no command yet.\n"
           "function __pelmora_cli_needs_command\n"
           "    set -l skip 0\n"
           "    for word in (commandline -opc)[2..-1]\n"
           "        if test $skip = 1\n"
           "            set skip 0\n"
           "            continue\n"
           "        end\n"
           "        switch $word\n"
           "            case "
        << Joined(Quoted(takingValues))
        << "\n"
           "                set skip 1\n"
           "            case '-*'\n"
           "            case '*'\n"
           "                return 1\n"
           "        end\n"
           "    end\n"
           "    return 0\n"
           "end\n\n";
    // Without a condition these options are offered before and after a command, so the commands'
    // lists do not repeat them.
    WriteFishOptions("", model.global, model, out);
    for (const CommandInfo& command : model.commands)
        out << "complete -c " << program << " -n __pelmora_cli_needs_command -a " << command.name << " -d "
            << ShellQuoted(command.help) << "\n";
    for (const CommandInfo& command : model.commands) {
        // True once the command's name is among the words typed.
        const std::string condition = " -n '__fish_seen_subcommand_from " + command.name + "'";
        WriteFishOptions(condition, command.options, model, out);
        // fish cannot tell the positionals apart: each command offers all of
        // its kinds.
        std::vector<ValueKind> offered;
        // Two positionals of the same kind would produce the same line twice, so each kind is
        // written once, at its first appearance.
        for (const Word& word : command.positionals) {
            if (std::find(offered.begin(), offered.end(), word.kind) != offered.end()) continue;
            offered.push_back(word.kind);
            const std::string arguments = FishArguments(word, model);
            // For a file only -F is written: the -r from FishArguments concerns the value of an
            // option, and there is no option on this line.
            out << "complete -c " << program << condition
                << (word.kind == ValueKind::File ? std::string(" -F") : arguments) << "\n";
        }
    }
}

}  // namespace

// Each name here must have a branch in WriteCompletionScript, which compares them exactly, case
// included.
std::vector<std::string> CompletionShells() { return {"bash", "zsh", "fish"}; }

// Returns false for an unknown shell, with nothing written. True only says that a writer ran;
// whether the text got through has to be asked of `out`.
bool WriteCompletionScript(const CLI::App& app, std::string_view shell, std::ostream& out)
{
    const Model model = ModelOf(app);
    if (shell == "bash")
        WriteBash(model, out);
    else if (shell == "zsh")
        WriteZsh(model, out);
    else if (shell == "fish")
        WriteFish(model, out);
    else
        return false;
    return true;
}

}  // namespace pelmora::cli
