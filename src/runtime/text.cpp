#include "runtime/text.h"

#include "runtime/failure.h"

namespace kestrun {

// Placeholders until the helpers land.
std::string _to_str(std::string_view bytes) { return std::string(bytes); }
std::string _to_bytes(std::string_view text) { return std::string(text); }
std::vector<std::string> reg_get_numbers(std::string_view) { return {}; }
bool reg_hex(std::string_view) { return false; }
std::string decimal_cut(std::string_view number, int) { return std::string(number); }
double unit_converter(double value, std::string_view, std::string_view, int) { return value; }
bool is_valid_utf8(std::string_view) { return true; }
std::string_view trim(std::string_view text) {
    const char* ws = " \t\n\r\v\f";
    auto b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(separator, pos);
        if (at == std::string_view::npos) { out.push_back(text.substr(pos)); return out; }
        out.push_back(text.substr(pos, at - pos));
        pos = at + separator.size();
    }
}
std::vector<std::string_view> split_words(std::string_view) { return {}; }
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) { if (i) out += separator; out += parts[i]; }
    return out;
}

}  // namespace kestrun
