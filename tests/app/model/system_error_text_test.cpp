#include "app/model/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/support/latin_words.h"

namespace quorvane {
namespace {

// The errors a file operation meets, each in the system's English and in Chinese words only.
TEST(SystemErrorTextTest, FileErrorsAreWordedInBothLanguages) {
  for (int error : {ENOENT, EACCES, EPERM, ENOSPC, EROFS, EISDIR, ENOTDIR, EIO, EEXIST, ENAMETOOLONG, ELOOP, EDQUOT,
                    EMFILE, EBUSY, ESPIPE}) {
    const UserText text = systemErrorText(error);
    SCOPED_TRACE(text.en);
    EXPECT_EQ(text.en, std::strerror(error));
    EXPECT_FALSE(text.zh.empty());
    EXPECT_EQ(testing::strayLatinWords(text.zh), std::vector<std::string>{}) << text.zh;
    // A library's message made from the same error finds the same words.
    EXPECT_EQ(systemErrorTextOf(text.en), text);
  }
  EXPECT_EQ(systemErrorText(ENOSPC).zh, "设备上没有空间");
  // An error without words of its own still says which it is.
  EXPECT_EQ(systemErrorText(EHWPOISON).zh, "系统错误 " + std::to_string(EHWPOISON));
  // A message that is no system error's stays as it is.
  EXPECT_EQ(systemErrorTextOf("Unknown error"), (UserText{"Unknown error", "Unknown error"}));
}

TEST(SystemErrorTextTest, ValuesAreFilledInOnceInEachLanguage) {
  const UserText reason = systemErrorText(ENOENT);
  struct Case {
    TextPair pattern;
    std::initializer_list<TextValue> values;
    UserText expected;
  };
  const Case cases[] = {
      {{"cannot be read: %1", "无法读取：%1"}, {reason}, {"cannot be read: " + reason.en, "无法读取：" + reason.zh}},
      // Each language puts the values where its words want them.
      {{"%1 bytes at %2", "偏移 %2 处 %1 字节"}, {12, int64_t{40}}, {"12 bytes at 40", "偏移 40 处 12 字节"}},
      // A marker inside a value is not filled again; one without its value stays.
      {{"%1 (%2)", "%1（%2）"}, {"a%2.wav", "x"}, {"a%2.wav (x)", "a%2.wav（x）"}},
      {{"%1 and %3", "%1 与 %3"}, {"a"}, {"a and %3", "a 与 %3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.en);
    EXPECT_EQ(fillText(c.pattern, c.values), c.expected);
  }
}

}  // namespace
}  // namespace quorvane
