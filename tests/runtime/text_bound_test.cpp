/*
 * Checks how texts are kept within a byte limit: cut_text shortens one text and ends it with a
 * marker that counts the lost bytes, cut_to_total shares a total among several texts, and
 * cut_record_texts does so for the strings of a JSON record. Limits count bytes, yet a UTF-8
 * character is never split in these cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/text.h"
#include "runtime/text_bound.h"

namespace kestrun {
namespace {

TEST(CutText, KeepsWhatFitsAndMarksTheCut) {
    const std::string e_acute = "\xc3\xa9";   // two bytes
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // The marker counts towards the limit. "...[cut 18 bytes]" takes 17 bytes, so a limit of 64
    // leaves 47 for text, and 65 - 47 = 18 are reported.
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    } const cases[] = {
        {"under the limit", "abc", 64, "abc"},
        {"exactly at the limit", std::string(64, 'a'), 64, std::string(64, 'a')},
        {"one byte over", std::string(65, 'a'), 64, std::string(47, 'a') + "...[cut 18 bytes]"},
        // 47 bytes fit before the marker; the 47th is the last byte of a euro sign.
        {"a character at the cut is left out whole", std::string(45, 'a') + euro + std::string(40, 'b'), 64,
         std::string(45, 'a') + "...[cut 43 bytes]"},
        {"a character ending at the cut is kept", std::string(45, 'a') + e_acute + std::string(40, 'b'), 64,
         std::string(45, 'a') + e_acute + "...[cut 40 bytes]"},
        {"empty", "", 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = cut_text(c.text, c.limit);
        EXPECT_EQ(cut, c.expected);
        EXPECT_LE(cut.size(), c.limit);
        // The valid prefix reaches the end only if the cut left no broken character.
        EXPECT_EQ(utf8_valid_prefix(cut), cut.size());
    }
}

TEST(CutText, TheMarkerCountsEveryByteLeftOut) {
    const std::string text(5 * 1024 * 1024, 'x');
    const std::string cut = cut_text(text, 1000);
    EXPECT_EQ(cut.size(), 1000u);
    // 5242880 - 978 = 5241902 has seven digits, which makes the marker 22 bytes long, and 978 + 22
    // = 1000.
    const std::string marker = "...[cut " + std::to_string(text.size() - 978) + " bytes]";
    EXPECT_EQ(cut.substr(978), marker);
}

TEST(CutToTotal, CutsTheLongestToOneCommonLength) {
    // Short texts stay whole and the long ones share the rest: of 1010 bytes the first text takes
    // 10, leaving 500 for each of the other two.
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::size_t total;
        std::vector<std::size_t> cut_sizes;
    } const cases[] = {
        {"all fit", {10, 20, 30}, 60, {10, 20, 30}},
        {"the one long text takes what the others leave", {10, 20, 5000}, 1000, {10, 20, 970}},
        {"two long texts share alike", {10, 5000, 8000}, 1010, {10, 500, 500}},
        {"all long", {4000, 4000, 4000}, 900, {300, 300, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (std::size_t size : c.sizes)
            texts.emplace_back(size, 'a');
        // Collected only once texts is complete, because a growing vector may move its strings and
        // leave earlier pointers dangling.
        std::vector<std::string*> pointers;
        for (std::string& text : texts)
            pointers.push_back(&text);
        cut_to_total(pointers, c.total);
        std::vector<std::size_t> sizes;
        std::size_t sum = 0;
        for (const std::string& text : texts) {
            sizes.push_back(text.size());
            sum += text.size();
        }
        EXPECT_EQ(sizes, c.cut_sizes);
        EXPECT_LE(sum, c.total);
    }
}

TEST(CutRecordTexts, OnlyTheRecordsOwnTextsAreCut) {
    Record message = Record::object();
    message["time"] = "2024-01-05 08:12:40";
    message["reason"] = std::string(100000, 'r');
    message["count"] = 7;
    message["cardinfo"] = std::string(100000, 'c');
    cut_record_texts(message, 2000);
    EXPECT_EQ(message["time"], "2024-01-05 08:12:40");
    EXPECT_EQ(message["count"], 7);
    const std::string& reason = message["reason"].get_ref<const std::string&>();
    EXPECT_EQ(reason.size(), message["cardinfo"].get_ref<const std::string&>().size());
    // The 19 is the length of the time text, which also uses up part of the total; the two long
    // texts can therefore have at most 990 bytes each.
    EXPECT_LE(reason.size() * 2 + 19, 2000u);
    EXPECT_TRUE(reason.ends_with(" bytes]")) << reason;
}

}  // namespace
}  // namespace kestrun
