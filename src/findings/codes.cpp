/*
 * Looks up what belongs to a result code by linear search through constant tables; an unknown code
 * gives an empty view, not an error.
 */
#include "findings/codes.h"

#include <algorithm>
#include <iterator>

namespace kestrun {

std::string_view error_level(std::string_view code) {
    // Generic because the lists are arrays of different lengths.
    auto in = [code](const auto& list) {
        return std::find(std::begin(list), std::end(list), code) != std::end(list);
    };
    if (in(FARM_CODE_LIST))
        return "Farm";
    if (in(NODE_CODE_LIST))
        return "Node";
    if (in(CARD_CODE_LIST))
        return "Card";
    return {};
}

std::string_view handling_of(std::string_view code, bool other) {
    for (const ResultCode& row : RESULT_CODES)
        if (row.code == code)
            return other ? row.other_handling : row.handling;
    return {};
}

}  // namespace kestrun
