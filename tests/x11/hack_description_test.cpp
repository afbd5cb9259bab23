// The native program's description for the screen-saver daemon (src/x11/brimblet.xml):
// every command line the daemon can make from it is one the program accepts, with the
// values it shows, its ranges are ones a person sets by hand, and its defaults are the
// program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "hack_description.h"
#include "saver/linux_command_line.h"

namespace {

// Checks the embedded XML description against the program's own option parser, so the two cannot
// drift apart unnoticed. The fixture turns the XML into a flat list of elements, and the tests
// pick the ones they need by tag name. Argument templates found there are filled with values,
// split into words and parsed as a command line, and the resulting settings are compared with the
// values put in. The table kSettingFields links the two sides: each numeric element has to match
// one of its fields.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // up to the element's closing tag, for the description
};

// As much XML as the description uses: declarations, comments, elements with quoted
// attributes, text.
std::vector<Element> ReadElements(const std::string& xml)
{
    std::vector<Element> elements;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        if (xml.compare(at, 4, "<!--") == 0) {
            // Skips the whole comment, so that tags written inside one are not taken for elements.
            at = xml.find("-->", at) + 3;
            continue;
        }
        // The first '>' ends the tag, so attribute values must not contain that character.
        const size_t end = xml.find('>', at);
        const std::string tag = xml.substr(at + 1, end - at - 1);
        const size_t textStart = end + 1;
        at = end + 1;
        // Declarations and closing tags are not elements. An element's text is found from its
        // opening tag below, so nesting is not tracked and children land in the same flat list.
        if (tag[0] == '?' || tag[0] == '/') continue;
        Element element;
        size_t p = 0;
        while (p < tag.size() && !std::isspace(static_cast<unsigned char>(tag[p])) && tag[p] != '/') ++p;
        element.name = tag.substr(0, p);
        for (;;) {
            // Each round takes one attribute, starting just past the previous closing quote. In
            // number id="speed" low="0" the first round stores id as speed and the second stores
            // low as 0, then no '=' is left and the loop ends.
            const size_t equals = tag.find('=', p);
            if (equals == std::string::npos) break;
            std::string key = tag.substr(p, equals - p);
            // The slice before the '=' begins with the space or line break that separates
            // attributes, which would otherwise become part of the key.
            key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return std::isspace(c); }), key.end());
            const size_t open = tag.find('"', equals);
            const size_t close = tag.find('"', open + 1);
            element.attributes[key] = tag.substr(open + 1, close - open - 1);
            p = close + 1;
        }
        // The first matching closing tag ends the text, which is kept raw, with any child tags in
        // it. Self-closing elements keep an empty text.
        const size_t closing = xml.find("</" + element.name + ">", textStart);
        if (tag.back() != '/' && closing != std::string::npos)
            element.text = xml.substr(textStart, closing - textStart);
        elements.push_back(element);
    }
    return elements;
}

std::vector<Element> Named(const std::vector<Element>& elements, const std::string& name)
{
    std::vector<Element> found;
    for (const Element& e : elements)
        if (e.name == name) found.push_back(e);
    return found;
}

OptionsResult ParseWords(const std::vector<std::string>& words)
{
    // The pointers refer to the strings in words, which outlive the parse because the caller holds
    // them.
    std::vector<const char*> argv = {"brimblet"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
}

// An argument template such as "--bee-count %" with the value in place of the %.
std::vector<std::string> Arguments(const std::string& pattern, uint32_t value)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t space; (space = pattern.find(' ', start)) != std::string::npos; start = space + 1)
        words.push_back(pattern.substr(start, space - start));
    // The last word has no space after it, so the loop leaves it for this line. "--bee-count %"
    // with 7 becomes "--bee-count" and "7".
    words.push_back(pattern.substr(start));
    // Only a word that is exactly % is replaced; one with % inside it stays as it is.
    for (std::string& w : words)
        if (w == "%") w = std::to_string(value);
    return words;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const SettingField* FieldOfArgument(const std::string& pattern)
{
    // The whole template has to match, so one with extra words or a different spacing finds no
    // field. The result points into kSettingFields, which lets callers identify a setting by its
    // address.
    for (const SettingField& field : kSettingFields)
        if (pattern == "--" + std::string(field.option) + " %") return &field;
    return nullptr;
}

class HackDescription : public ::testing::Test {
protected:
    // Parsed anew for each test, since the framework builds a fresh fixture every time.
    std::vector<Element> elements = ReadElements(kHackDescriptionXml);
};

TEST_F(HackDescription, NamesTheProgramAndRunsItOnTheDaemonsWindow)
{
    const std::vector<Element> savers = Named(elements, "screensaver");
    ASSERT_EQ(savers.size(), 1u);
    EXPECT_EQ(savers[0].attributes.at("name"), "brimblet");
    EXPECT_EQ(savers[0].attributes.at("_label"), "Brimblet");
    const std::vector<Element> commands = Named(elements, "command");
    ASSERT_EQ(commands.size(), 1u);
    // The attribute is passed as a single word, so it has to be one option without a separate
    // value.
    const OptionsResult r = ParseWords({commands[0].attributes.at("arg")});
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    EXPECT_EQ(r.options.mode, ProgramMode::Root);
    const std::vector<Element> descriptions = Named(elements, "_description");
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_GT(descriptions[0].text.size(), 40u);
}

TEST_F(HackDescription, EachNumericSettingOnceWithValuesTheProgramTakesAndItsDefault)
{
    // Counts how often each field is described, so that both a missing and a repeated setting show
    // up after the loop.
    std::map<const SettingField*, int> seen;
    for (const Element& number : Named(elements, "number")) {
        const std::string arg = number.attributes.at("arg");
        SCOPED_TRACE(arg);
        const SettingField* field = FieldOfArgument(arg);
        // Stops here because the checks below dereference the field.
        ASSERT_NE(field, nullptr);
        ++seen[field];
        EXPECT_EQ(number.attributes.at("id"), Lower(field->key));
        EXPECT_FALSE(number.attributes.at("_label").empty());
        const bool isSpeed = field == &kSettingFields[kSpeedSetting];
        const bool isBeeCount = field == &kSettingFields[kBeeCountSetting];
        // A count is typed; the rest are sliders, speed turned round so that to the right is
        // faster.
        EXPECT_EQ(number.attributes.at("type"), isBeeCount ? "spinbutton" : "slider");
        // A missing attribute is treated as an empty one, so settings other than speed pass
        // without it.
        EXPECT_EQ(number.attributes.count("convert") ? number.attributes.at("convert") : "", isSpeed ? "invert" : "");

        const uint32_t low = static_cast<uint32_t>(std::stoul(number.attributes.at("low")));
        const uint32_t high = static_cast<uint32_t>(std::stoul(number.attributes.at("high")));
        const uint32_t defaultValue = static_cast<uint32_t>(std::stoul(number.attributes.at("default")));
        EXPECT_EQ(defaultValue, field->defaultValue);
        EXPECT_LE(low, defaultValue);
        EXPECT_LE(defaultValue, high);
        // Ranges a person sets by hand: the flight reads 2^31 and more as negative, and past
        // these the chase is a blur or a standstill.
        EXPECT_LE(high, isSpeed ? 99u : isBeeCount ? 10000u : 100u);
        EXPECT_GE(low, isSpeed ? 0u : 1u);
        // Every value from low to high is tried, both ends included. The assertion on the verdict
        // stops at the first one refused and prints it, which avoids one failure per remaining
        // value.
        for (uint32_t value = low; value <= high; ++value) {
            const OptionsResult r = ParseWords(Arguments(arg, value));
            ASSERT_EQ(r.verdict, OptionsVerdict::Run) << value << ": " << r.message;
            EXPECT_EQ(SettingValue(r.options.settings, *field), value);
        }
    }
    // Looking up an unseen field yields 0, so a forgotten setting fails. Cls must stay at 0
    // because it is described by a boolean element.
    for (const SettingField& field : kSettingFields)
        EXPECT_EQ(seen[&field], &field == &kSettingFields[kClsSetting] ? 0 : 1) << field.key;
}

TEST_F(HackDescription, ClearScreenIsOnUnlessUnticked)
{
    const std::vector<Element> booleans = Named(elements, "boolean");
    ASSERT_EQ(booleans.size(), 1u);
    const Element& cls = booleans[0];
    EXPECT_EQ(cls.attributes.at("id"), "cls");
    EXPECT_EQ(cls.attributes.at("_label"), "Clear screen");
    // Only an unset argument: ticked is the program's own default.
    EXPECT_EQ(cls.attributes.count("arg-set"), 0u);
    // Leaving the option out keeps this default, so it has to be on for a ticked box to work
    // without an argument.
    EXPECT_NE(DefaultSettings().Cls, 0);
    const OptionsResult r = ParseWords({"--root", cls.attributes.at("arg-unset")});
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    EXPECT_EQ(r.options.settings.Cls, 0);
}

TEST_F(HackDescription, TheDaemonsFullestCommandLineIsAccepted)
{
    // Starts with the command's own argument, then adds each number at its upper end and the
    // unticked box, to show that the options are accepted together as well as singly.
    std::vector<std::string> words = {Named(elements, "command")[0].attributes.at("arg")};
    for (const Element& number : Named(elements, "number")) {
        const std::vector<std::string> more =
            Arguments(number.attributes.at("arg"), static_cast<uint32_t>(std::stoul(number.attributes.at("high"))));
        words.insert(words.end(), more.begin(), more.end());
    }
    words.push_back(Named(elements, "boolean")[0].attributes.at("arg-unset"));
    const OptionsResult r = ParseWords(words);
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    // Ties the description's upper end for bees to exactly 10000, where the range test sets only a
    // ceiling.
    EXPECT_EQ(r.options.settings.BeeCount, 10000);
    EXPECT_EQ(r.options.settings.Cls, 0);
}

}  // namespace
