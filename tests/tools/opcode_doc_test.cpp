// docs/opcodes.md is what gen_opcode_doc writes from the opcode table: a
// change to the table without the reference regenerated fails here
// (build/gen_opcode_doc > docs/opcodes.md).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(OpcodeDoc, IsWhatTheGeneratorWrites) {
    const std::string generator = std::string(REVIVE_BUILD_DIR) + "/gen_opcode_doc";
    if (!std::filesystem::exists(generator)) GTEST_SKIP() << "gen_opcode_doc is not built";
    std::FILE* p = popen(("'" + generator + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string generated;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) generated.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    std::ifstream f(std::string(REVIVE_SOURCE_DIR) + "/docs/opcodes.md", std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(generated.empty());
    EXPECT_TRUE(generated == committed) << "docs/opcodes.md is out of date: run build/gen_opcode_doc > docs/opcodes.md";
}
