/*
 * Turns the program's native arguments into one CliRequest: help, version, a repair to run, or a
 * message for a usage error. Arguments are first converted to the 8-bit text that CLI11 reads,
 * parsed into local variables, then checked in a fixed order. Only file names that pass are
 * converted back to paths, by the exact inverse of the first step, so names that are not valid
 * text survive the trip. Nothing here prints or touches a file; the caller acts on the request.
 */
#include "cli_arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>

namespace nelvo::cli {

namespace fs = std::filesystem;

namespace {

// Users and scripts rely on what this text says about copy names, signals and exit status, so it
// has to change along with that behaviour.
const char* const DESCRIPTION =
    "Repairs PDF files whose cross-reference table or trailer is missing or damaged. Each\n"
    "repaired copy goes into DIR under the input's own name; the inputs are only read, and\n"
    "no copy is written onto one of them or onto an earlier copy: such a copy gets the\n"
    "next free \"name (2).pdf\". A file of the same name already in DIR is replaced, unless\n"
    "it is read-only (that copy then fails) or -n is given.\n"
    "\n"
    "Ctrl-C, SIGTERM and SIGHUP stop the batch once the file under way is finished; a\n"
    "second one ends it at once, leaving no partial copy.\n"
    "\n"
    "Each file's line is printed as soon as that file is done. An input that cannot be\n"
    "read is that file's FAIL line, and the batch goes on; a failure of the output side\n"
    "(DIR cannot be created or written, the disk is full) ends it.\n"
    "\n"
    "Exit status: 0 when every file was repaired, 1 when some were not or were only partly\n"
    "recovered (or a signal stopped the batch before its end), 2 for a usage error or a\n"
    "failure of the output side.";

// Shared by the help and usage_hint, so that both show the same call.
const std::string USAGE_LINE = std::string("Usage: ") + PROGRAM_NAME + " -o DIR FILE...";

// CLI11 reads 8-bit text. On POSIX systems it gets the argument's bytes
// themselves. On Windows it gets UTF-8, with any unpaired surrogate (which
// a file name may hold) written as the three bytes UTF-8 would give it, so
// that parser_text and path_from_parser_text undo each other exactly.
#ifdef _WIN32
std::string parser_text(const NativeArgument& argument) {
    std::string text;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        std::uint32_t code = argument[i];
        // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The bound on i + 1 covers a high surrogate at the very end, which stays
        // single.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < argument.size() &&
            argument[i + 1] >= 0xDC00 && argument[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (argument[i + 1] - 0xDC00);
            // The low half is used up; without this step it would be written again as a character
            // of its own.
            ++i;
        }
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Unpaired surrogates take this branch as well: D800 becomes ED A0 80, which strict
            // UTF-8 forbids but the way back needs.
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

fs::path path_from_parser_text(const std::string& text) {
    // Only ever applied to the output of parser_text, which is well formed.
    std::wstring native;
    // The loop header has no step, because each branch advances i by the length of the sequence it
    // read.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t k) {
            // char may be signed. Without the cast to unsigned char, a lead byte such as 0xE2
            // would become a huge number and fail the range tests below.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]));
        };
        std::uint32_t code;
        // The lead byte alone gives the length. Continuation bytes are read without a check, which
        // holds only for text made by parser_text.
        if (byte(0) < 0x80) {
            code = byte(0);
            i += 1;
        } else if (byte(0) < 0xE0) {
            code = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
            i += 2;
        } else if (byte(0) < 0xF0) {
            // ED A0 80 gives 0xD000 | 0x800 | 0 = D800, so a lone surrogate comes back as it was.
            code = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            i += 3;
        } else {
            code = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
            i += 4;
        }
        // Splits what parser_text joined: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
        // D83D and whose lower ten give DE00.
        if (code >= 0x10000) {
            native += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            native += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            native += static_cast<wchar_t>(code);
        }
    }
    return fs::path(native);
}
#else
// POSIX arguments are already bytes, so both directions pass them on unchanged, whatever their
// encoding.
std::string parser_text(const NativeArgument& argument) { return argument; }

fs::path path_from_parser_text(const std::string& text) { return fs::path(text); }
#endif

// The help in the order a reader wants it: how to call the program, what it
// does, then the options and the arguments.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() {
        label("Positionals", "Arguments");
        column_width(26);
    }

    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        // Puts the fixed usage line in place of the one CLI11 would build, and leaves out the name
        // passed in, since USAGE_LINE already holds it.
        return USAGE_LINE + "\n" + make_description(app) + make_groups(app, mode) +
               make_positionals(app);
    }

    // A positional takes any number of values: "FILE...", as in the usage line.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_positional() ? "..." : CLI::Formatter::make_option_opts(option);
    }

    std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
        // CLI11 joins the names with bare commas; the loop adds a blank after each, so
        // "-o,--output-dir" reads "-o, --output-dir".
        std::string names = CLI::Formatter::make_option_name(option, is_positional);
        std::string spaced;
        for (const char c : names) {
            spaced += c;
            if (c == ',') spaced += ' ';
        }
        return spaced;
    }
};

// The option as the user wrote it, for "Missing value after '-o'.".
std::string spelling_of_output_option(const std::vector<std::string>& texts) {
    const auto last = std::find_if(texts.rbegin(), texts.rend(), [](const std::string& text) {
        return text == "-o" || text == "--output-dir";
    });
    return last != texts.rend() ? *last : "-o";
}

// "-x" or "--bogus=1": 'x', 'bogus'.
std::string bare_option_name(const std::string& text) {
    const std::size_t start = text.find_first_not_of('-');
    // Text made of dashes only has no name to extract and is returned whole.
    if (start == std::string::npos) return text;
    // For "--bogus=1" the name starts at 2 and the "=" is at 7, so five characters are taken.
    // Without "=" the rest of the text is the name.
    return text.substr(
        start, text.find('=') == std::string::npos ? std::string::npos : text.find('=') - start);
}

}  // namespace

std::string usage_hint() {
    return USAGE_LINE + "\nTry '" + PROGRAM_NAME + " --help' for more information.";
}

// Checks run in this order: help, parse errors, unknown options, version, output folder, files.
// The first that applies decides the result. A usage error returns with text set and kind left at
// its initial value.
CliRequest parse_arguments(const std::vector<NativeArgument>& arguments) {
    CLI::App app(DESCRIPTION, PROGRAM_NAME);
    app.formatter(std::make_shared<HelpFormatter>());
    // Unknown options are collected, not thrown, so that the error can name
    // the first one plainly.
    app.allow_extras();
    app.set_help_flag("-h,--help", "Displays help on commandline options.");
    bool version = false;
    app.add_flag("-v,--version", version, "Displays version information.");
    // CLI11 keeps references to this and the other option variables and fills them during parse,
    // so they must outlive that call.
    std::string output_dir;
    // Not marked as required, so that --version works without it and a missing folder gets the
    // message written below. When the option is repeated, the last value counts.
    app.add_option("-o,--output-dir", output_dir,
                   "Folder that receives the repaired copies; it is created when missing.")
        ->option_text("<DIR>")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    bool no_replace = false;
    app.add_flag("-n,--no-replace", no_replace,
                 "Replace no file already in DIR: such a copy gets the next free name.");
    std::string password_file;
    app.add_option("--password-file", password_file,
                   "The password of protected files: FILE's first line (\"-\": standard input); "
                   "else a terminal asks. No option takes the password itself: other users "
                   "see arguments in the process list.")
        ->option_text("<FILE>")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    bool json = false;
    app.add_flag("--json", json,
                 "Print JSON Lines on standard output, one object per file as it is done and a "
                 "summary last, and nothing else there; errors go to standard error.");
    std::vector<std::string> files;
    app.add_option("FILE", files, "PDF files to repair, in the order given.");

    std::vector<std::string> texts;
    // Starts at 1 to skip the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) texts.push_back(parser_text(arguments[i]));
    // The overload of parse that takes a vector reads the arguments from its back, so they are
    // handed over in reverse. In plain order the files would come out backwards and values would
    // be separated from their options.
    std::vector<std::string> reversed(texts.rbegin(), texts.rend());

    CliRequest request;
    try {
        // Help and mismatch exceptions derive from ParseError, so their handlers have to stand
        // before the general one, which would otherwise catch them.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        request.kind = CliRequest::Kind::Help;
        request.text = app.help();
        while (!request.text.empty() && request.text.back() == '\n') request.text.pop_back();
        return request;
    } catch (const CLI::ArgumentMismatch&) {
        request.text = "Missing value after '" + spelling_of_output_option(texts) + "'.";
        return request;
    } catch (const CLI::ParseError& error) {
        request.text = error.what();
        return request;
    }
    // CLI11 counts the "--" that ends the options among the extras.
    for (const std::string& extra : app.remaining()) {
        // A lone "-" is not treated as an option, hence the test for more than one character.
        if (extra.size() > 1 && extra.front() == '-' && extra != "--") {
            request.text = "Unknown option '" + bare_option_name(extra) + "'.";
            return request;
        }
    }
    // Comes after the unknown options, so "-v --bogus" reports the bad option, and before the
    // folder and file checks, so -v works alone.
    if (version) {
        request.kind = CliRequest::Kind::Version;
        return request;
    }
    // An empty value, as in -o "", ends here too.
    if (output_dir.empty()) {
        request.text = "No output folder given: name one with -o DIR.";
        return request;
    }
    if (files.empty()) {
        request.text = "No file given.";
        return request;
    }
    // Set only once every check has passed, so a request of this kind has an output folder and at
    // least one file.
    request.kind = CliRequest::Kind::Repair;
    request.existing = no_replace ? ExistingFiles::keep_both : ExistingFiles::replace;
    request.json = json;
    // Goes through the inverse conversion because on Windows a path built straight from a
    // std::string would be read in the system's code page, not as UTF-8.
    request.output_dir = path_from_parser_text(output_dir);
    // Left as constructed when the option is missing or empty. The "-" for standard input gets no
    // special treatment here and is passed on as a path.
    if (!password_file.empty()) request.password_file = path_from_parser_text(password_file);
    // Keeps the order given and any file named twice.
    for (const std::string& file : files) request.files.push_back(path_from_parser_text(file));
    return request;
}

}  // namespace nelvo::cli
