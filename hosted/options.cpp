/*
 * Turns the command line into an Options and writes the texts that describe it. parseOptions goes
 * over the arguments once: findRow finds the option's row, readValue checks the value, the row's
 * take stores it, and a map remembers what was given. Only then does it check what concerns
 * several options at once: clashes, options that need another, and a tone too high for the rate.
 * It returns an empty string or the first complaint, and after a complaint the Options may be
 * partly filled. For the texts, entries() composes a head and sentences per row; usage() wraps
 * them with fill() and manOptions() passes them through roff().
 */
#include "hosted/options.h"

#include <charconv>
#include <cstdio>
#include <map>

namespace hosted {

namespace {

// Decides how readValue checks a value, and whether parseOptions looks for one at all: a Flag is
// the one kind that goes without.
enum class Kind : uint8_t {
    Flag,   // takes no value
    Text,   // any text but an empty one
    Choice, // one of the words in the row's value, "rising|falling"
    Whole,  // digits
    Real,   // digits, with a point and more digits or without
};

// What a row's take receives. The text is the value exactly as written, empty for a flag;
// readValue sets the number for Whole and Real and leaves it 0 for the other kinds.
struct Value {
    std::string text;
    double number = 0;
};

// A heading in the texts. Groups are told apart by address, so a row has to point at one of the
// objects below, not at a copy with the same title.
struct Group {
    const char* title;
    const char* intro; // may be empty
};

const Group inputGroup{"Input", "One of --device, --input and --tone; without any, the default "
                                "capture device, or a 440 Hz tone when there is none."};
const Group windowGroup{"The window", ""};
const Group headlessGroup{"Without a window", ""};
const Group stillGroup{"A picture that stands still, and figures", ""};
const Group otherGroup{"Other", ""};

// One option, all there is to know of it: the parser, --help and the man page's OPTIONS section
// are made from these rows, so that none of them can tell another story.
struct Row {
    // The rows name their fields with designated initializers, which C++ accepts in the order of
    // declaration only: moving a field here means moving it in the rows that set it.
    const Group* group;
    const char* name;
    // For a Choice this is also the list that readValue splits at "|" and accepts words from, so
    // changing the text changes what is accepted.
    const char* value = ""; // what the texts call its value; empty for a flag
    Kind kind = Kind::Flag;
    // Whole and Real rows must set this, beginning with a lower-case letter: entries() turns that
    // letter into a capital to open a sentence, while a refusal uses the text as it is.
    const char* what = ""; // the value as a refusal names it: "a count"
    // Both ends are allowed, and they are checked for Whole and Real alone. They also keep the
    // casts in take within their types: --level stops at 255, the most a uint8_t holds.
    double low = 0, high = 0;
    const char* unit = "";     // after the range: " Hz"
    const char* fallback = ""; // the value when the option is not given, as the texts show it
    // A list split at spaces, where one name given is enough: --sweeps is content with --csv
    // alone. Names are looked up as rows spell them, so an alias would not be found here.
    const char* needs = "";    // options of which one must be given too: "--snapshot --csv"
    const char* help = "";
    // Called without a check for null, so a row must set it. It runs only after readValue has
    // accepted the value, and therefore does no checking and reports no error.
    void (*take)(Options&, const Value&) = nullptr;
    // A second spelling, such as -h. What was given is recorded under `name`, so --help followed
    // by -h counts as the same option twice.
    const char* alias = "";
};

// One option to a row, laid out as a table.
// clang-format off
const Row rows[] = {
    {.group = &inputGroup, .name = "--device", .value = "NAME", .kind = Kind::Text,
     .what = "a device name",
     .help = "Capture from the audio device NAME (8-bit unsigned mono), named as --list-devices "
             "prints it.",
     .take = [](Options& o, const Value& v) { o.source = Source::Device; o.device = v.text; }},
    {.group = &inputGroup, .name = "--list-devices",
     .help = "Print the capture devices' names, one a line, and on standard error the audio "
             "driver that lists them, and end.",
     .take = [](Options& o, const Value&) { o.listDevices = true; }},
    {.group = &inputGroup, .name = "--rate", .value = "HZ", .kind = Kind::Whole,
     .what = "a whole number of hertz", .low = 4000, .high = 192000, .fallback = "44100",
     .help = "The sample rate of the capture and of the tone.",
     .take = [](Options& o, const Value& v) { o.rate = int(v.number); }},
    {.group = &inputGroup, .name = "--input", .value = "FILE", .kind = Kind::Text,
     .what = "a file name",
     .help = "Play a sound file at its own rate, looping: WAV (8- to 32-bit PCM, 32- and 64-bit "
             "float, mu-law, A-law, IMA or MS ADPCM), AIFF, FLAC or Ogg Vorbis, any number of "
             "channels (mixed to one). - is standard input, which like any pipe plays once; then "
             "the scope hears mid-scale. The sound starts with the scope's first sample, so a "
             "short one shows too. While a pipe's producer sends nothing the window hears "
             "mid-scale, says (waiting) in its title and answers all the same; runs without a "
             "window wait for the sound instead.",
     .take = [](Options& o, const Value& v) { o.source = Source::File; o.inputPath = v.text; }},
    {.group = &inputGroup, .name = "--tone", .value = "HZ", .kind = Kind::Real,
     .what = "a frequency", .low = 0.01, .high = 20000, .unit = " Hz",
     .help = "A sine of HZ hertz, below half the rate.",
     .take = [](Options& o, const Value& v) { o.source = Source::Tone; o.toneHertz = v.number; }},

    {.group = &windowGroup, .name = "--steady",
     .help = "Show only finished sweeps: the screen as it stood when the program began its last "
             "sweep end. By default the window shows display memory as a monitor shows it, so a "
             "frame may catch a sweep half drawn.",
     .take = [](Options& o, const Value&) { o.steady = true; }},

    {.group = &headlessGroup, .name = "--snapshot", .value = "FILE.png", .kind = Kind::Text,
     .what = "a file name",
     .help = "Run until the sweeps that --sweeps asks for are drawn, write the screen as PNG and "
             "end. - is standard output; an output that names the input or another output is "
             "refused.",
     .take = [](Options& o, const Value& v) { o.snapshotPath = v.text; }},
    {.group = &headlessGroup, .name = "--sweeps", .value = "N", .kind = Kind::Whole,
     .what = "a count", .low = 1, .high = 1000000, .fallback = "1",
     .needs = "--snapshot --csv --wav",
     .help = "The sweeps to draw before the last of them is written.",
     .take = [](Options& o, const Value& v) { o.sweeps = uint64_t(v.number); }},
    {.group = &headlessGroup, .name = "--bench", .value = "N", .kind = Kind::Whole,
     .what = "a count of sweeps", .low = 1, .high = 1000000,
     .help = "Draw N sweeps in real time and print the sweeps per second and the CPU time per "
             "sweep.",
     .take = [](Options& o, const Value& v) { o.benchSweeps = uint64_t(v.number); }},
    {.group = &headlessGroup, .name = "--fast", .needs = "--bench",
     .help = "Run the virtual clock as fast as the host can.",
     .take = [](Options& o, const Value&) { o.fast = true; }},
    {.group = &headlessGroup, .name = "--csv", .value = "FILE", .kind = Kind::Text,
     .what = "a file name",
     .help = "Write the sweep of --snapshot (or of --sweeps without it) as CSV: column, value "
             "(the row less 172), microseconds. - is standard output.",
     .take = [](Options& o, const Value& v) { o.csvPath = v.text; }},
    {.group = &headlessGroup, .name = "--wav", .value = "FILE", .kind = Kind::Text,
     .what = "a file name",
     .help = "The same sweep as an 8-bit mono WAV file at the rate the samples came. - is "
             "standard output.",
     .take = [](Options& o, const Value& v) { o.wavPath = v.text; }},

    {.group = &stillGroup, .name = "--trigger", .value = "rising|falling", .kind = Kind::Choice,
     .help = "Start each sweep where the input crosses the level going that way; without a "
             "crossing in a sweep's time it starts anyway (\"auto\" in the title, \"locked\" "
             "otherwise).",
     .take = [](Options& o, const Value& v) {
         // readValue lets through only the two words of this row's value, so whatever is not
         // "rising" is "falling" here. A third word in the value would need a case of its own.
         o.trigger.slope = v.text == "rising" ? live::Slope::Rising : live::Slope::Falling; }},
    {.group = &stillGroup, .name = "--level", .value = "N", .kind = Kind::Whole,
     .what = "a sample value", .low = 0, .high = 255, .fallback = "128", .needs = "--trigger",
     .help = "The trigger's level.",
     .take = [](Options& o, const Value& v) { o.trigger.level = uint8_t(v.number); }},
    {.group = &stillGroup, .name = "--measure",
     .help = "The title shows the last sweep's frequency (from the crossings of its mean; - below "
             "two periods), peak-to-peak and mean in converter steps; without a window they are "
             "printed with the sweep.",
     .take = [](Options& o, const Value&) { o.measure = true; }},

    {.group = &otherGroup, .name = "--help", .help = "Print the options and end.",
     .take = [](Options& o, const Value&) { o.help = true; }, .alias = "-h"},
    {.group = &otherGroup, .name = "--version", .help = "Print the version and end.",
     .take = [](Options& o, const Value&) { o.version = true; }},
};
// clang-format on

// Any option but --help and --version, which answer before anything else is looked at.
constexpr const char* anyOther = "*";

// Options that do nothing together: refused, or with `note` said to be ignored. `left` and
// `right` are lists of names; the rule holds when one of each is given, two different ones.
struct Together {
    // Both lists are split at spaces. The same list may stand on both sides to say "at most one of
    // these", since an option is never matched with itself.
    const char* left;
    const char* right;
    const char* message;
    // A rule that is a note adds its message to options.ignored and lets parsing go on; the others
    // end it with the message as the error.
    bool note = false;
};

// Tried from the top, and the first that refuses ends the parse, so the order picks the message
// when several hold: --bench --snapshot --steady is answered with the one about --bench and
// --snapshot. usage() and manOptions() print the messages too, so each has to make sense without
// the command line it answers.
const Together togethers[] = {
    {"--device --input --tone", "--device --input --tone",
     "--device, --input and --tone choose the input: give one of them"},
    {"--list-devices", anyOther, "--list-devices goes alone: it prints the names and ends"},
    {"--bench", "--snapshot", "--bench and --snapshot do not go together"},
    {"--bench", "--csv --wav", "--bench and --csv or --wav do not go together"},
    {"--bench", "--measure",
     "--bench and --measure do not go together: a benchmark shows no figures"},
    {"--steady", "--csv --wav", "--steady is for the window, --csv and --wav are not"},
    {"--steady", "--bench --snapshot",
     "--steady is for the window (--snapshot pictures show a finished sweep anyway)"},
    {"--rate", "--input", "--rate is ignored with --input: a file plays at its own rate", true},
};

// Shown by usage() and manOptions(), while parseOptions and readNumber are what enforce it: a
// change to either side has to be made on the other as well.
const char* const rules =
    "Each option goes once (a second --sweeps, say, is refused); a value follows its option as "
    "--rate 8000 or --rate=8000. A number is written in digits, with a point before a fraction "
    "where one is allowed (--tone 27.5). With --help or --version the program prints and ends: "
    "the other options are checked, then do nothing.";

// Splits at the separator and drops empty pieces, so runs of separators count as one and an empty
// text gives no words. Callers rely on this: roff() looks at the first character of each piece
// without testing for an empty one.
std::vector<std::string> words(const std::string& text, char separator = ' ') {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// "a", "a or b", "a, b or c"
std::string oneOf(const std::vector<std::string>& names) {
    // The separator goes in front of every name but the first, and the last one gets " or ": of
    // three names the second follows ", " and the third " or ".
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Writes whole values without an exponent: %g alone would turn the limit 1000000 into "1e+06", a
// form that readNumber itself refuses. Fractions such as 0.01 or 5512.5 go through %g, which adds
// no trailing zeros. The value has to fit an int64_t for the comparison to be defined.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, v == double(int64_t(v)) ? "%.0f" : "%g", v);
    return text;
}

// Returns a pointer into the constant table, or null for an unknown name.
const Row* findRow(const std::string& name) {
    for (const Row& row : rows) {
        // The test for an empty alias matters: without it an empty argument would equal the empty
        // alias of the first row and be taken for that option.
        if (name == row.name || (*row.alias && name == row.alias)) return &row;
    }
    return nullptr;
}

// One rule for every number: plain digits, a fraction only where the option takes one, in its
// range. No sign, space, exponent, hexadecimal, NaN or infinity: what is not written as the
// texts write numbers is refused, not read as something else.
bool readNumber(const Row& row, const std::string& text, double& value) {
    // Ends as the index of the first character that is not a digit. For "27.5" it is 2, the place
    // where a Real may have its point.
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return false;
    if (digits < text.size()) {
        // A point needs digits on both sides: "5." stops here because nothing follows it, and ".5"
        // was refused above for having no digit in front.
        if (row.kind != Kind::Real || text[digits] != '.' || digits + 1 == text.size()) {
            return false;
        }
        for (size_t i = digits + 1; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
    }
    // The form is settled by now; this converts it. from_chars does not depend on the locale, so
    // the point is a point everywhere, and a number too large for a double comes back as an error,
    // not as infinity. The range check comes last and includes both limits.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= row.low &&
           value <= row.high;
}

// Checks value.text by the row's kind and, for numbers, fills value.number. Returns an empty
// string when the value is good, else the whole refusal, with the option named as the user wrote
// it: --rate 3000 gives "--rate wants a whole number of hertz from 4000 to 192000, not "3000"".
std::string readValue(const Row& row, const std::string& name, Value& value) {
    const std::string& text = value.text;
    switch (row.kind) {
    case Kind::Flag:
        break;
    case Kind::Text:
        if (text.empty()) return name + " needs " + row.what;
        break;
    case Kind::Choice: {
        std::vector<std::string> choices = words(row.value, '|');
        for (const std::string& choice : choices) {
            if (text == choice) return "";
        }
        return name + " wants " + oneOf(choices) + ", not \"" + text + "\"";
    }
    case Kind::Whole:
    case Kind::Real:
        if (!readNumber(row, text, value.number)) {
            return name + " wants " + row.what + " from " + number(row.low) + " to " +
                   number(row.high) + row.unit + ", not \"" + text + "\"";
        }
        break;
    }
    return "";
}

// Leaves these two out of the "any other option" rule, so that --list-devices --help is accepted
// and prints the help.
bool exempt(const std::string& name) {
    return name == "--help" || name == "--version";
}

// The one of `names` given, or empty.
std::string givenOf(const std::string& names, const std::map<std::string, std::string>& given,
                    const std::string& besides) {
    // Compares contents, not addresses: `names` is a string built from the rule's text, so a list
    // reading "*" would mean the same.
    if (names == anyOther) {
        for (const auto& [name, text] : given) {
            if (name != besides && !exempt(name)) return name;
        }
        return "";
    }
    // `besides` is the option on the other side of the rule. Skipping it keeps --tone alone from
    // clashing with itself where both sides list --tone; an empty `besides` skips nothing.
    for (const std::string& name : words(names)) {
        if (name != besides && given.count(name)) return name;
    }
    return "";
}

// What a row's texts say of it: the head ("--rate HZ") and the sentences.
struct Entry {
    // A reference into the constant table, so an entry can outlive the call that made it.
    const Row& row;
    std::string head;
    std::string text;
};

// Composes the sentences that the table holds only as fields. For --level the help is followed by
// "A sample value from 0 to 255; 128 unless given." and "Goes with --trigger.", so a row's help
// should not state its range, default or needs again.
std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (const Row& row : rows) {
        Entry e{row, row.name, row.help};
        if (*row.alias) e.head += std::string(", ") + row.alias;
        if (*row.value) e.head += std::string(" ") + row.value;
        if (row.kind == Kind::Whole || row.kind == Kind::Real) {
            std::string what = row.what;
            // Plain arithmetic on letters: it holds for a to z only, and `what` must not be empty.
            what[0] = char(what[0] - 'a' + 'A');
            e.text +=
                " " + what + " from " + number(row.low) + " to " + number(row.high) + row.unit;
            if (*row.fallback) e.text += std::string("; ") + row.fallback + " unless given";
            e.text += ".";
        }
        if (*row.needs) e.text += " Goes with " + oneOf(words(row.needs)) + ".";
        out.push_back(e);
    }
    return out;
}

// `text` filled into lines of at most `width` columns, the first starting at column `used`,
// the others after `indent` spaces.
std::string fill(const std::string& text, size_t width, size_t indent, size_t used) {
    // Works word by word, so repeated spaces in the text shrink to one. No newline is added at the
    // end; callers do that.
    std::string out;
    size_t column = used;
    for (const std::string& word : words(text)) {
        // The 1 is the space before the word. The first word is placed without this test, and a
        // word longer than the width gets a line to itself and runs over, since words are never
        // cut.
        if (!out.empty() && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!out.empty()) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// `text` as roff: an option bold, a word that names the value italic, a backslash escaped.
std::string roffWords(const std::string& text, const std::string& value) {
    const std::string marks = "(\",.;:)";
    std::string done;
    for (const std::string& word : words(text)) {
        // Peels punctuation off both ends so that it stays outside the font change: in "(--tone"
        // only --tone becomes bold. In a word made of marks alone, begin reaches end, the core is
        // empty and the word passes through unchanged.
        size_t begin = 0, end = word.size();
        while (begin < end && marks.find(word[begin]) != std::string::npos) ++begin;
        while (end > begin && marks.find(word[end - 1]) != std::string::npos) --end;
        std::string core = word.substr(begin, end - begin), escaped;
        for (char c : core) {
            if (c == '\\') {
                escaped += "\\e";
            } else if (c == '-' && core[0] == '-') {
                escaped += "\\-"; // an option's dashes and a lone one are minus signs
            } else {
                escaped += c;
            }
        }
        // The font changes are added after the escaping, or their own backslashes would be escaped
        // too. The size test keeps a lone "-", the name for standard input or output, from turning
        // bold.
        if (core.size() > 1 && core[0] == '-') escaped = "\\fB" + escaped + "\\fR";
        if (!value.empty() && core == value) escaped = "\\fI" + escaped + "\\fR";
        if (!done.empty()) done += ' ';
        done += word.substr(0, begin) + escaped + word.substr(end);
    }
    return done;
}

// `text` as lines of roff, none of them read as a request.
std::string roff(const std::string& text, const std::string& value = "") {
    // The order counts: which word begins a line is known only after filling, so the guard against
    // requests comes last. A line beginning with a point or an apostrophe gets \&, which prints
    // nothing but stops roff from taking the line as a command. The width of 100 counts the
    // escapes and only shapes the source, as roff fills the lines again.
    std::string out;
    for (std::string line : words(fill(roffWords(text, value), 100, 0, 0), '\n')) {
        if (line[0] == '.' || line[0] == '\'') line = "\\&" + line;
        out += line + "\n";
    }
    return out;
}

} // namespace

std::string parseOptions(const std::vector<std::string>& args, Options& options) {
    // Keyed by the row's name, not by the spelling used. Flags are entered with an empty text, so
    // the checks below ask whether a key is there, not what it holds.
    std::map<std::string, std::string> given; // each option's value as written
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        Value value;
        bool inlineValue = false;
        // Splits at the first "=" only, so --csv=a=b names the file "a=b". A short alias is not
        // split: "-h=1" is looked up whole and found unknown.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value.text = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const Row* row = findRow(name);
        // Quotes the argument as given, with any "=value" that was cut from the name.
        if (!row) return "unknown option \"" + args[i] + "\" (see --help)";
        // One rule for all: a second one is refused, rather than the last or the first winning.
        if (given.count(row->name)) {
            return name + " is given twice: each option goes once (see --help)";
        }
        if (row->kind == Kind::Flag) {
            if (inlineValue) return name + " takes no value";
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) return name + " needs a value (see --help)";
            // Takes the next argument whatever it looks like, which lets "-" stand for standard
            // input or output. It also means that --input --tone names a file called "--tone".
            value.text = args[++i];
        }
        // Values are judged in the order of the arguments, before any rule about combinations, so
        // a bad number is reported even when its option would also clash with another.
        if (std::string error = readValue(*row, name, value); !error.empty()) return error;
        row->take(options, value);
        given[row->name] = value.text;
    }
    for (const Together& t : togethers) {
        for (const std::string& left : words(t.left)) {
            // Holds when `left` was given and some different option from the right-hand list was
            // too.
            if (!given.count(left) || givenOf(t.right, given, left).empty()) continue;
            if (!t.note) return t.message;
            options.ignored.push_back(t.message);
            // Leaves the loop over this rule's left-hand names, so that a note is added once
            // however many of them match; the next rule is still tried.
            break;
        }
    }
    for (const Row& row : rows) {
        // Done after the whole command line is read, so --level may come before --trigger.
        if (given.count(row.name) && *row.needs && givenOf(row.needs, given, "").empty()) {
            return std::string(row.name) + " goes with " + oneOf(words(row.needs));
        }
    }
    // A sine at half the rate or above would be sampled as a flat line or as another tone.
    if (options.source == Source::Tone && options.toneHertz * 2 >= options.rate) {
        // Can be checked only here, since --rate may follow --tone, and the default rate counts as
        // well. With --rate 8000, --tone 4000 is refused because 4000 * 2 reaches 8000, while 3999
        // passes. The message repeats the tone as it was typed.
        return "--tone wants a frequency below half the rate (" + number(options.rate / 2.0) +
               " Hz at --rate " + std::to_string(options.rate) + "), not \"" + given["--tone"] +
               "\"";
    }
    return "";
}

// The text for --help, in lines of at most 79 columns as far as fill() makes them; the literal
// lines are broken by hand and need the same care when edited.
std::string usage(const std::string& program) {
    std::string text = "Usage: " + program +
                       " [options]\n"
                       "\n"
                       "The oscilloscope on a virtual PC, in a window, fed by live audio.\n";
    const Group* group = nullptr;
    for (const Entry& e : entries()) {
        // A heading is written whenever the group changes from one row to the next, so a group's
        // rows must stand together in the table, or its heading would appear twice.
        if (e.row.group != group) {
            group = e.row.group;
            text += "\n" + std::string(group->title) + ":\n";
            if (*group->intro) text += fill(group->intro, 79, 0, 0) + "\n";
        }
        std::string head = "  " + e.head;
        // The sentences start after column 22. "  --rate HZ" has 11 characters and gets 11 spaces;
        // "  --trigger rising|falling" has 26, so its sentences begin on the next line. The
        // comparison is strict because a head of exactly 22 would leave no space before them.
        head += head.size() < 22 ? std::string(22 - head.size(), ' ') : "\n" + std::string(22, ' ');
        text += head + fill(e.text, 79, 22, 22) + "\n";
    }
    text += "\nOptions together:\n";
    // The message starts after two spaces and its further lines after four, so that each rule's
    // beginning stands out.
    for (const Together& t : togethers) text += "  " + fill(t.message, 79, 4, 2) + "\n";
    text += "\n" + fill(rules, 79, 0, 0) + "\n";
    text += "\n"
            "Keys in the window are the oscilloscope's own: Esc ends it; r, g and b step the\n"
            "trace colour; + and - choose the step; d steps the delay between samples; p holds\n"
            "the display until the next key; any other key switches the trace style. F12 stays\n"
            "with this window: it writes the screen as scope-NNN.png into the current folder.\n"
            "So does F10, which writes the sweep on the screen as scope-NNN.csv and\n"
            "scope-NNN.wav there.\n"
            "\n"
            "The title shows the input, the sweeps drawn per second (or \"held\" during p) and\n"
            "the time one sweep spans at the current delay.\n";
    return text;
}

// The same entries, rules and combinations as in usage(), as man macros between manOptionsBegin
// and manOptionsEnd. The list of keys and the remarks on the title that usage() adds are not part
// of it.
std::string manOptions() {
    std::string page = std::string(manOptionsBegin) + "\n.SH OPTIONS\n" + roff(rules);
    const Group* group = nullptr;
    for (const Entry& e : entries()) {
        if (e.row.group != group) {
            group = e.row.group;
            page += std::string(".SS ") + group->title + "\n";
            if (*group->intro) page += roff(group->intro);
        }
        // .TP takes the next source line as the tag and what follows as the indented body. The
        // head must therefore come out of roff() as one line: with its escapes it has to stay
        // within the 100 columns used there.
        page += ".TP\n" + roff(e.head, e.row.value) + roff(e.text, e.row.value);
    }
    page += ".SS Options together\n";
    // No value is passed here, so options turn bold but nothing turns italic.
    for (const Together& t : togethers) page += ".IP \\(bu 2\n" + roff(t.message);
    page += std::string(manOptionsEnd) + "\n";
    return page;
}

// Ends with a newline of its own, since run() prints it with fputs, which adds none.
std::string versionLine() {
    return std::string("scope ") + SCOPE_VERSION +
           "\n"
           "Copyright (c) the SCOPE authors, under the MIT licence: anyone may use, copy,\n"
           "change and pass it on; it comes with no warranty.\n";
}

} // namespace hosted
