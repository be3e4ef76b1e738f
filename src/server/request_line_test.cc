/*
 * Checks the way from raw bytes to a request object and from a reply object back to one line. The
 * repairs are tested on text alone, then once with parseRequest behind them. For parsing,
 * json::parse serves as the reference.
 */
#include "server/request_line.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(RequestLine, IllFormedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(toValidUtf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(toValidUtf8("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(toValidUtf8("\xC3"), "\xEF\xBF\xBD");                                  // truncated sequence
  // These bytes would encode U+D800. ED can't be followed by A0, so each byte is ill-formed by
  // itself and gives its own replacement.
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(RequestLine, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In raw strings an escape is six literal characters. In the fourth case the first high
  // surrogate is followed by another high one and is replaced, while the second pairs with the low
  // one and stays.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"id":7,"x":"\ud800"})", R"({"id":7,"x":"\ufffd"})"},
           {R"({"x":"a\udc00b"})", R"({"x":"a\ufffdb"})"},
           {R"({"x":"\ud800\u0041"})", R"({"x":"\ufffd\u0041"})"},
           {R"({"x":"\ud800\ud800\udc00"})", R"({"x":"\ufffd\ud800\udc00"})"},
           {R"({"x":"\ud83d\ude00"})", R"({"x":"\ud83d\ude00"})"},  // a pair stays
           {R"({"x":"\\ud800"})", R"({"x":"\\ud800"})"},            // an escaped backslash
           {R"({"\uDBFF":1})", R"({"\ufffd":1})"},                  // in a key
           {R"({"x":"\ud80"})", R"({"x":"\ud80"})"},                // not an escape: left to the parser
       }) {
    EXPECT_EQ(repairSurrogateEscapes(c.in), c.out) << c.in;
  }
  auto r = parseRequest(repairSurrogateEscapes(R"({"id":7,"cmd":"type","text":"a\ud800b"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["id"], 7);
  // The literal is split because a b directly after \xBD would be read as a further hex digit.
  EXPECT_EQ((*r)["text"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(RequestLine, OnlyObjectsAreRequests) {
  for (const char* bad : {"", "[]", "[1,2]", "\"s\"", "1", "null", "true", "garbage", "{", "{} x"})
    EXPECT_FALSE(parseRequest(bad)) << bad;
  EXPECT_TRUE(parseRequest(R"({"cmd":"ping"})"));
  // The explicit length carries the NUL into the string. What precedes it is a complete object,
  // yet the line is refused.
  EXPECT_FALSE(parseRequest(std::string("{\"cmd\":\"ping\"}\0 trailing", 24)));
  EXPECT_FALSE(parseRequest(std::string("{\"cmd\":\"pi\0ng\"}", 15)));
  EXPECT_FALSE(parseRequest(std::string(600, '[') + std::string(600, ']')));
  // The object is one level and the arrays 511, which makes exactly the 512 allowed.
  std::string deep = "{\"id\":" + std::string(kMaxRequestDepth - 1, '[') + std::string(kMaxRequestDepth - 1, ']') + "}";
  EXPECT_TRUE(parseRequest(deep));
}

// The parser builds the values the library's own parser builds.
TEST(RequestLine, ParsesAsTheLibraryDoes) {
  // The texts include a repeated key, the limits of 64-bit integers and escapes in both keys and
  // values.
  for (const char* text : {R"({"id":7,"cmd":"ping"})", R"({"a":1,"a":2,"b":{"a":[1,{"c":[]}],"d":{}}})",
                           R"([1,-2,18446744073709551615,-9223372036854775808,0.5,1e300,true,false,null])",
                           R"({"s":"t\u00e9\ud83d\ude00\n\"","k\u0041":[[[["deep"]]],{"x":{"y":"z"}}]})",
                           R"("just a string")", "[]", "{}"}) {
    auto parsed = parseJson(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, json::parse(text)) << text;
  }
  // A line handed over as a view of a larger buffer ends where the view ends.
  std::string buffer = R"({"id":1}{"id":2})";
  EXPECT_EQ(*parseRequest(std::string_view(buffer).substr(0, 8)), json::parse(R"({"id":1})"));
}

TEST(RequestLine, RepliesAreOneLine) {
  json j = {{"error", "a\nb\tc\u0001"}};
  auto text = replyText(j);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_EQ(*text, R"({"error":"a\nb\tc\u0001"})");
  // An invalid byte in a reply is replaced, so the reply is still produced.
  EXPECT_EQ(*replyText(json{{"s", std::string("x\xFF")}}), "{\"s\":\"x\xEF\xBF\xBD\"}");
  std::string out = "{\"id\":1}\n";
  ASSERT_TRUE(appendReplyLine(out, j));
  EXPECT_EQ(out, "{\"id\":1}\n" + *text + "\n");
}

}  // namespace
}  // namespace db
