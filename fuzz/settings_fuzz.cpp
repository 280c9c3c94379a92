// The settings file's text.
#include "fuzz_support.h"
#include "runtime/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrun::fuzz::allow_failure([&] {
        const kestrun::Settings settings = kestrun::parse_settings(kestrun::fuzz::as_text(data, size));
        // What is accepted can be used: no empty password, no control byte in one.
        for (const std::string* password : {&settings.switch_password, &settings.db_password}) {
            kestrun::fuzz::require(!password->empty());
            for (char c : *password)
                kestrun::fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
        kestrun::fuzz::require(!settings.ping_host.empty() && settings.ping_host.front() != '-');
    });
    return 0;
}
