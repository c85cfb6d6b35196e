/*
 * Exercises parse_page_message. A ready message and an invoke message with its cmd and args are
 * read into a PageMessage, and args becomes an empty object when the page leaves it out. Any other
 * shape, and text that is nested too deep or is too long, fails with an error that begins with the
 * same fixed phrase.
 */
#include "app/page_message.h"

#include <gtest/gtest.h>

#include <string>

using namespace orveth;
using namespace orveth::app;

TEST(PageMessage, ReadsTheTwoKinds) {
  auto ready = parse_page_message(R"({"kind":"ready"})");
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->kind, PageMessage::Kind::ready);

  // args is compared through dump(), so the object must come back exactly as sent, empty array
  // included.
  auto invoke = parse_page_message(R"({"kind":"invoke","cmd":"add_paths","args":{"paths":[]}})");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->kind, PageMessage::Kind::invoke);
  EXPECT_EQ(invoke->cmd, "add_paths");
  EXPECT_EQ(invoke->args.dump(), R"({"paths":[]})");

  auto bare = parse_page_message(R"({"kind":"invoke","cmd":"cancel_batch"})");
  ASSERT_TRUE(bare) << bare.error();
  // A bare invoke still carries an args object, so callers can read it without first checking that
  // it is there.
  EXPECT_EQ(bare->args.dump(), "{}");
}

TEST(PageMessage, RefusesShapesThePageDoesNotSend) {
  // These are an array, a message with no kind, an invoke with no cmd, a non-string cmd, and an
  // unknown kind.
  for (const char* text : {R"([])", R"({"cmd":"x"})", R"({"kind":"invoke"})",
                           R"({"kind":"invoke","cmd":5})", R"({"kind":"other","cmd":"x"})"}) {
    auto message = parse_page_message(text);
    ASSERT_FALSE(message) << text;
    EXPECT_EQ(message.error(), "malformed message from the page") << text;
  }
}

// A page could otherwise end the window: the JSON library copies and compares
// values recursively, so a message 20000 levels deep would overflow the stack.
TEST(PageMessage, RefusesTooDeepAndTooLongTextBeforeBuildingAValue) {
  // The 20000-deep array sits inside args, where a normal invoke would carry its arguments. The
  // expected error names the 64-level limit, so the parser refuses the text while scanning it.
  const std::string deep = R"({"kind":"invoke","cmd":"plugin:updater|check","args":{"x":)" +
                           std::string(20000, '[') + std::string(20000, ']') + "}}";
  auto too_deep = parse_page_message(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(),
            "malformed message from the page: [json.exception.parse_error.101] parse error at "
            "byte 121: nesting deeper than 64 levels");

  std::string long_text = R"({"kind":"ready","pad":")";
  // The padding alone is kMaxJsonBytes characters long, so with the surrounding keys and quotes
  // the whole text is longer than the limit the error reports.
  long_text += std::string(kMaxJsonBytes, 'x') + "\"}";
  auto too_long = parse_page_message(long_text);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(),
            "malformed message from the page: [json.exception.parse_error.101] parse error at "
            "byte 67108865: text longer than 67108864 bytes");
}
