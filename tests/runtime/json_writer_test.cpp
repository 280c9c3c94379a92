#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/failure.h"
#include "runtime/json_writer.h"

namespace kestrun {
namespace {

TEST(ToJson, CompactWithSpacedSeparatorsInInsertionOrder) {
    Record r;
    r["zeta"] = 1;
    r["alpha"] = -7;
    r["list"] = Record::array({1, "two", nullptr, true, false});
    r["nested"]["b"] = 2.0;
    r["nested"]["a"] = Record::object();
    r["big"] = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(to_json(r), R"({"zeta": 1, "alpha": -7, "list": [1, "two", null, true, false], )"
                          R"("nested": {"b": 2.0, "a": {}}, "big": 18446744073709551615})");
    EXPECT_EQ(to_json(Record::array()), "[]");
    EXPECT_EQ(to_json(Record("a text")), R"("a text")");
}

TEST(ToJson, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string text;
        const char* json;
    } const cases[] = {
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("nul \0 unit \x1f", 12), R"("nul \u0000 unit \u001f")"},
        {"/ % $ ' \x7f", "\"/ % $ ' \x7f\""},  // solidus and DEL stay as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(to_json(Record(c.text)), c.json);
        EXPECT_EQ(to_json(Record(c.text), JsonText::ascii), c.json);
    }
}

TEST(ToJson, NonAsciiKeptInUtf8AndEscapedInAscii) {
    struct Case {
        const char* text;
        const char* utf8;
        const char* ascii;
    } const cases[] = {
        {"caf\xc3\xa9", "\"caf\xc3\xa9\"", R"("caf\u00e9")"},               // two bytes
        {"\xe4\xb8\xad", "\"\xe4\xb8\xad\"", R"("\u4e2d")"},                // three bytes
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", R"("\ud83d\ude00")"},  // surrogate pair
        {"\xef\xbf\xbf", "\"\xef\xbf\xbf\"", R"("\uffff")"},                // last of the BMP
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", R"("\udbff\udfff")"},  // U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascii);
        EXPECT_EQ(to_json(Record(c.text)), c.utf8);
        EXPECT_EQ(to_json(Record(c.text), JsonText::ascii), c.ascii);
    }
    Record keyed;
    keyed["\xc3\xa9t\xc3\xa9"] = "\xe4\xb8\xad";
    EXPECT_EQ(to_json(keyed, JsonText::ascii), R"({"\u00e9t\u00e9": "\u4e2d"})");
}

// Texts the tool builds echo what it was given (a location, a code, an archive member's
// name); a byte that is not UTF-8 is written as U+FFFD, one per byte, so the result is
// still printed.
TEST(ToJson, WritesEachByteThatIsNotUtf8AsAReplacementCharacter) {
    struct Case {
        const char* text;
        const char* ascii;  ///< the JSON in the state file's form; standard output has U+FFFD as UTF-8
    } const cases[] = {
        {"\xff", R"("\ufffd")"},                                // never a UTF-8 byte
        {"a\x80", R"("a\ufffd")"},                              // lone continuation byte
        {"\xc3", R"("\ufffd")"},                                // cut two-byte sequence
        {"\xe4\xb8", R"("\ufffd\ufffd")"},                      // cut three-byte sequence
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
        {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong three-byte form
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-16 surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
        {"\xc3(\xc3\xa9", R"("\ufffd(\u00e9")"},                // continuation missing, then valid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascii);
        EXPECT_EQ(to_json(Record(c.text), JsonText::ascii), c.ascii);
        std::string utf8 = c.ascii;
        for (std::size_t at; (at = utf8.find("\\ufffd")) != std::string::npos;)
            utf8.replace(at, 6, "\xef\xbf\xbd");
        for (std::size_t at; (at = utf8.find("\\u00e9")) != std::string::npos;)
            utf8.replace(at, 6, "\xc3\xa9");
        EXPECT_EQ(to_json(Record(c.text)), utf8);
        Record as_key;
        as_key[c.text] = 1;
        EXPECT_EQ(to_json(as_key, JsonText::ascii), std::string("{") + c.ascii + ": 1}");
    }
}

}  // namespace
}  // namespace kestrun
