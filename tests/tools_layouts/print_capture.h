// Runs a print operation into memory and hands back the text.
#ifndef BRENMOOR_TESTS_TOOLS_LAYOUTS_PRINT_CAPTURE_H
#define BRENMOOR_TESTS_TOOLS_LAYOUTS_PRINT_CAPTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Fn>
std::string CapturePrint(Fn &&print) {
  char *text = nullptr;
  size_t length = 0;
  FILE *stream = open_memstream(&text, &length);
  if (stream == nullptr) {
    return "<open_memstream failed>";
  }
  print(stream);
  fclose(stream);
  std::string result(text, length);
  free(text);
  return result;
}

#endif
