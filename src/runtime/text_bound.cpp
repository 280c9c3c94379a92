#include "runtime/text_bound.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kestrun {

namespace {

bool continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string marker(std::size_t cut) {
    return "...[cut " + std::to_string(cut) + " bytes]";
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    // The marker's length depends on how much is left out, which depends on the marker:
    // start from the longest it can be (the whole text left out) and shorten the kept part
    // only, so the result never outgrows the limit.
    const std::size_t room = marker(text.size()).size();
    std::size_t keep = limit > room ? limit - room : 0;
    // Never split a character: back up to the start of the one the cut falls into.
    while (keep > 0 && continuation_byte(text[keep]))
        --keep;
    return std::string(text.substr(0, keep)) + marker(text.size() - keep);
}

void cut_to_total(const std::vector<std::string*>& texts, std::size_t total) {
    std::vector<std::size_t> sizes;
    std::size_t sum = 0;
    for (const std::string* text : texts) {
        sizes.push_back(text->size());
        sum += text->size();
    }
    if (sum <= total)
        return;
    // The common length: as long as the shorter texts, kept whole, leave room for it.
    std::sort(sizes.begin(), sizes.end());
    std::size_t whole = 0;  // bytes of the texts that stay whole
    std::size_t cap = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t rest = sizes.size() - i;
        cap = (total - std::min(total, whole)) / rest;
        if (sizes[i] > cap)
            break;
        whole += sizes[i];
    }
    for (std::string* text : texts)
        if (text->size() > cap)
            *text = cut_text(*text, cap);
}

void cut_record_texts(Record& record, std::size_t total) {
    std::vector<std::string*> texts;
    for (Record& value : record)
        if (value.is_string())
            texts.push_back(&value.get_ref<std::string&>());
    cut_to_total(texts, total);
}

}  // namespace kestrun
