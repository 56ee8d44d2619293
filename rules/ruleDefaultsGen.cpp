// xr_rules_gen DESCRIPTION OUTPUT: writes the rules file of a description.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "rules/ruleDescription.h"

// Exits with 2 for a wrong argument count, 1 for any std::exception raised while reading, building
// or writing, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: xr_rules_gen DESCRIPTION OUTPUT\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    const auto bytes = xr::BuildRulesFile(text.str());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed, so this one check catches a file that could not be
    // created as well as a failed write.
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::cout << argv[2] << ": " << bytes.size() << " bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "xr_rules_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
