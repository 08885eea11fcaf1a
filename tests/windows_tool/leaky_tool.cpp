// A program built the ordinary MinGW-w64 way, with the C++ runtime as DLLs: the import check
// must refuse it.
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "leaky_tool";
  std::cout << name << '\n';
  return 0;
}
