// The man page's OPTIONS and --help are made from the parser's own table: the page in the
// sources is that table's, and what it says of each option is what the parser does.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "hosted/options.h"
#include "output/whole_file.h"

namespace {

// Checks that the option table, the OPTIONS part of the man page, the --help text and the parser
// agree. That part is cut from the page by its two markers, compared whole with what the table
// makes, then read back from roff into option entries and conflict messages. The wording of the
// entries drives the parser test: phrases such as "Goes with" or "unless given" decide which
// command lines are tried and which answer is expected, so rewording them changes what is tested.
// With SCOPE_UPDATE_MAN set, a differing page is rewritten in the source tree.
const std::string manSource = std::string(SCOPE_SOURCE_DIR) + "/release/scope.1.in";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of the page between the markers, the markers included; empty without them.
std::string madePart(const std::string& page) {
    size_t begin = page.find(hosted::manOptionsBegin);
    size_t end = page.find(hosted::manOptionsEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
    // The 1 takes in the character after the end marker, its newline, so that the part can equal
    // manOptions() exactly; substr stops at the end of the page if there is none.
    return page.substr(begin, end + std::string(hosted::manOptionsEnd).size() + 1 - begin);
}

TEST(ManPage, HoldsTheTablesOptions) {
    std::string page = readText(manSource);
    std::string part = madePart(page);
    ASSERT_FALSE(part.empty()) << manSource << " lacks the markers of its OPTIONS";
    if (part == hosted::manOptions()) return;
    // Being set is enough, whatever the value. The rewrite replaces just the part between the
    // markers and then passes, so the rest of the page stays as it was.
    if (std::getenv("SCOPE_UPDATE_MAN")) {
        page.replace(page.find(part), part.size(), hosted::manOptions());
        std::string reason;
        ASSERT_TRUE(output::writeWhole(manSource, page, reason)) << reason;
        return;
    }
    ADD_FAILURE() << manSource << "'s OPTIONS differ from the option table; rewrite them with "
                  << "SCOPE_UPDATE_MAN=1 ctest --test-dir build -R ManPage";
}

// Text as roff shows it: fonts dropped, escapes resolved.
std::string plain(std::string line) {
    // Each pass shortens the line, so the loops end. "\-\-rate \fIHZ\fR" comes out as "--rate HZ".
    for (const std::string mark : {"\\fB", "\\fI", "\\fR", "\\&"}) {
        for (size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, mark.size());
    }
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
    // Last, because the backslash it leaves could join the next character into a new escape: "\e-"
    // has to become "\-", not "-".
    for (size_t at; (at = line.find("\\e")) != std::string::npos;) line.replace(at, 2, "\\");
    return line;
}

// Stops at a space, comma, period or equals sign, so "--rate," in a sentence gives "--rate".
const std::regex optionName("--[a-z-]+");

struct Documented {
    std::string head; // "--help, -h", "--rate HZ"
    // For "--rate HZ" the name is "--rate" and the value "HZ"; a flag's value is empty. The text
    // is the paragraph below the head, joined into one line.
    std::string name, value, text;
};

// The page's options in their order, and its list of options that do not go together.
void readPage(const std::string& part, std::vector<Documented>& options,
              std::vector<std::string>& together) {
    std::istringstream lines(part);
    std::string line;
    // Where the following text lines go: into the newest option, the newest message, or nowhere
    // while null. It is set again right after each push, since a growing vector moves its
    // elements.
    std::string* text = nullptr;
    bool tag = false;
    while (std::getline(lines, line)) {
        // Tested first, since the line after .TP is the head whatever it starts with.
        if (tag) {
            Documented d{plain(line), {}, {}, {}};
            std::istringstream words(d.head);
            words >> d.name;
            if (d.name.back() == ',') { // "--help, -h"
                d.name.pop_back();
                std::string alias;
                words >> alias;
            }
            // The rest of the line, spaces and all. After "--help, -h" nothing is left, the read
            // fails and the value stays empty.
            std::getline(words >> std::ws, d.value);
            options.push_back(d);
            text = &options.back().text;
            tag = false;
        } else if (line == ".TP") {
            tag = true;
        } else if (line.rfind(".IP", 0) == 0) {
            // Each .IP opens one message of the list of options that do not go together.
            together.emplace_back();
            text = &together.back();
        } else if (line.rfind(".", 0) == 0) {
            // Other requests end the paragraph. This branch has to follow those for .TP and .IP,
            // which also start with a point.
            text = nullptr;
        } else if (text) {
            *text += (text->empty() ? "" : " ") + plain(line);
        }
    }
}

// The options that `text` names, in its order; the first group of `pattern` where it has one.
std::vector<std::string> namesIn(const std::string& text, const std::regex& pattern = optionName) {
    std::vector<std::string> names;
    for (std::sregex_iterator i(text.begin(), text.end(), pattern), end; i != end; ++i) {
        // A match counts itself as element 0, so a size above 1 means that the pattern has a
        // group. Repeated names are kept.
        names.push_back((*i)[i->size() > 1 ? 1 : 0]);
    }
    return names;
}

// The parser's complaint about a line, empty when it takes the line; the options it read are
// dropped.
std::string parse(const std::vector<std::string>& line) {
    hosted::Options options;
    return hosted::parseOptions(line, options);
}

// A value the option takes, as the page describes it.
std::vector<std::string> given(const Documented& d) {
    if (d.value.empty()) return {d.name};
    std::smatch range;
    // The low end of a range serves as the value: "from 4000 to 192000" gives "4000". Otherwise it
    // is the first of the choices, or the placeholder word itself where there is no bar.
    if (std::regex_search(d.text, range, std::regex(R"(from ([0-9.]+) to)"))) {
        return {d.name, range[1]};
    }
    return {d.name, d.value.substr(0, d.value.find('|'))};
}

// Everything parseOptions gives, to compare two lines' results.
std::string outcome(const std::vector<std::string>& line) {
    hosted::Options o;
    std::ostringstream out;
    // The operands of << are evaluated from left to right since C++17, so the parser has filled
    // `o` before its fields are read. A field missing from this list is not compared, and ignored
    // options count by number only.
    out << hosted::parseOptions(line, o) << '|' << int(o.source) << o.device << '|' << o.inputPath
        << '|' << o.toneHertz << '|' << o.rate << o.snapshotPath << '|' << o.sweeps << '|'
        << o.benchSweeps << o.fast << o.steady << o.listDevices << o.help << o.version
        << int(o.trigger.slope) << '|' << int(o.trigger.level) << o.measure << o.csvPath << '|'
        << o.wavPath << '|' << o.ignored.size();
    return out.str();
}

TEST(ManPage, SaysWhatTheParserDoes) {
    std::vector<Documented> options;
    std::vector<std::string> together;
    readPage(madePart(readText(manSource)), options, together);
    // A page that was misread into few entries would otherwise pass, as the loop below would have
    // little to check.
    ASSERT_GE(options.size(), 17u);
    std::map<std::string, Documented> byName;
    for (const Documented& d : options) byName[d.name] = d;

    for (const Documented& d : options) {
        SCOPED_TRACE(d.name);
        std::vector<std::string> partner;
        std::smatch needs;
        if (std::regex_search(d.text, needs, std::regex(R"(Goes with ([^.]+)\.)"))) {
            std::string all = needs[1];
            std::vector<std::string> names = namesIn(all);
            ASSERT_FALSE(names.empty());
            // Alone the option is refused, in the very words of the page after "Goes with"; beside
            // any one of the named options it is taken.
            EXPECT_EQ(parse(given(d)), d.name + " goes with " + all);
            for (const std::string& name : names) {
                ASSERT_TRUE(byName.count(name)) << name;
                std::vector<std::string> line = given(byName[name]);
                for (const std::string& w : given(d)) line.push_back(w);
                EXPECT_EQ(parse(line), "") << name;
            }
            // The first named option accompanies this one in the checks that follow, so that they
            // do not fail for its absence.
            partner = given(byName[names[0]]);
        }
        auto with = [&](std::vector<std::string> line) {
            // The partner goes in front, which leaves the option under test at the end of the
            // line, where its value can be missing.
            line.insert(line.begin(), partner.begin(), partner.end());
            return line;
        };
        EXPECT_EQ(parse(with(given(d))), "");
        if (d.value.empty()) {
            EXPECT_EQ(parse(with({d.name + "=1"})), d.name + " takes no value");
        } else {
            EXPECT_EQ(parse(with({d.name})), d.name + " needs a value (see --help)");
        }
        std::smatch range;
        // Groups 1 and 2 are the limits and group 5 the default, if the text states one. The
        // period closing the sentence is matched apart, so "to 255." gives 255.
        if (std::regex_search(
                d.text, range,
                std::regex(R"(from ([0-9.]+) to ([0-9.]+)( Hz)?(; ([0-9]+) unless given)?\.)"))) {
            std::string low = range[1], high = range[2];
            EXPECT_EQ(parse(with({d.name, high})), "");
            // A digit is appended, not added: 255 becomes 2551, beyond the limit.
            EXPECT_NE(parse(with({d.name, high + "1"})), "");
            // Zero is a legal value where the range starts there.
            if (std::stod(low) > 0) {
                EXPECT_NE(parse(with({d.name, "0"})), "");
            }
            if (range[5].matched) {
                // Giving the default explicitly must leave the same options as not giving it.
                EXPECT_EQ(outcome(with({d.name, range[5]})), outcome(with({})));
            }
        }
        std::smatch choices;
        // Just two choices, as in "on|off". The first was tried above through given(), so the
        // second is tried here, with a word that is neither.
        if (std::regex_search(d.value, choices, std::regex(R"(^([a-z]+)\|([a-z]+)$)"))) {
            EXPECT_EQ(parse(with({d.name, choices[2]})), "");
            EXPECT_NE(parse(with({d.name, "sideways"})), "");
        }
    }

    // Each pair the page names is refused in its words, or taken and said to be ignored.
    ASSERT_GE(together.size(), 6u);
    for (const std::string& message : together) {
        SCOPED_TRACE(message);
        std::vector<std::string> names = namesIn(message);
        // Removes neighbouring repeats only, for a message that names one option twice in a row.
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (names.size() == 1) names.push_back("--rate"); // "goes alone"
        // The options go in the order the message names them. at() throws for a name without an
        // entry, which fails the test.
        std::vector<std::string> line = given(byName.at(names[0]));
        for (const std::string& w : given(byName.at(names[1]))) line.push_back(w);
        hosted::Options taken;
        std::string error = hosted::parseOptions(line, taken);
        if (message.find("ignored") != std::string::npos) {
            EXPECT_EQ(error, "");
            // The message has to be the only one, word for word.
            EXPECT_EQ(taken.ignored, std::vector<std::string>{message});
        } else {
            EXPECT_EQ(error, message);
        }
    }
}

// Makes each run of spaces and line breaks one space, so that the indents and line wrapping of
// --help do not count in a comparison.
std::string squeezed(const std::string& text) {
    std::istringstream words(text);
    std::string word, out;
    while (words >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(Help, SaysWhatTheManPageSays) {
    std::vector<Documented> options;
    std::vector<std::string> together;
    // Reads the table's own text, not the file, so a stale page does not fail this test.
    readPage(hosted::manOptions(), options, together);
    std::string help = squeezed(hosted::usage("scope"));
    std::set<std::string> names;
    for (const Documented& d : options) {
        std::string entry = d.head + " " + d.text;
        EXPECT_NE(help.find(squeezed(entry)), std::string::npos) << entry;
        names.insert(d.name);
    }
    for (const std::string& message : together) {
        EXPECT_NE(help.find(message), std::string::npos) << message;
    }
    // Needs the unsqueezed help: a row is known by its line break and exactly two spaces before
    // the dashes. Comparing sets finds an option that either side lacks, while order does not
    // matter.
    std::vector<std::string> rows = namesIn(hosted::usage("scope"), std::regex("\n  (--[a-z-]+)"));
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), names);
}

} // namespace
