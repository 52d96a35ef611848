#include "gate.h"

#include <gtest/gtest.h>

TEST(JsonText, EscapesMarkupCharactersInsideStrings) {
  EXPECT_EQ(jsonText(Json{{"error", "a<b>&c"}}), R"({"error":"a\u003cb\u003e\u0026c"})");
}

TEST(JsonText, KeepsRecordFieldOrder) {
  EXPECT_EQ(jsonText(Json{{"t", "x"}, {"n", 1}, {"h", "y"}}), R"({"t":"x","n":1,"h":"y"})");
}
