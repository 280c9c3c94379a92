#include "findings/codes.h"

#include <algorithm>
#include <iterator>

namespace kestrun {

std::string_view error_level(std::string_view code) {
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

}  // namespace kestrun
