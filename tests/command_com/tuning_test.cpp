// DOSBox's configuration carries the measured tuning, each setting in the
// section DOSBox reads it from (one in the wrong section is ignored).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/dosbox/config.h"

namespace {

// "section.key" -> value.
std::map<std::string, std::string> settings(const std::string& config) {
    std::map<std::string, std::string> found;
    std::istringstream in(config);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (line.find('=') != std::string::npos) {
            found[section + "." + line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return found;
}

TEST(DosBoxTuning, TheConfigurationHasTheTuningInItsSections) {
    std::map<std::string, std::string> s = settings(dosbox::dosbox_config());
    EXPECT_EQ(s["cpu.core"], "dynamic");
    EXPECT_EQ(s["cpu.cycles"], "fixed 1000000");
    EXPECT_EQ(s["dosbox.memsize"], "2");
    EXPECT_EQ(s["mixer.nosound"], "true");
    s = settings(dosbox::dosbox_config({"normal", "max", 16}));
    EXPECT_EQ(s["cpu.core"], "normal");
    EXPECT_EQ(s["cpu.cycles"], "max");
    EXPECT_EQ(s["dosbox.memsize"], "16");
}

}  // namespace
