/*
 * fileURL writes a path as a file URL with three slashes, turns backslashes into slashes, and
 * percent-escapes space, # and %.
 */
#include "app/window.h"

#include <gtest/gtest.h>

namespace {

TEST(FileURL, HasThreeSlashesAndEscapesWhatAURLCannotHold) {
  EXPECT_EQ(fileURL("/tmp/quendra-pdf-a1/dokument.html"), "file:///tmp/quendra-pdf-a1/dokument.html");
  EXPECT_EQ(fileURL("C:\\Temp\\quendra-pdf-1\\dokument.html"),
            "file:///C:/Temp/quendra-pdf-1/dokument.html");
  EXPECT_EQ(fileURL("/tmp/mein ordner#1/100%/dokument.html"),
            "file:///tmp/mein%20ordner%231/100%25/dokument.html");
}

}  // namespace
