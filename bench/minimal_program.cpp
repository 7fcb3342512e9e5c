// The reference for the door's peak memory: a minimal C++ program on the
// same C++ library, which reads one line from its standard input into a
// string and ends. bench_command_idle starts it and reads its VmHWM while
// it waits. It is linked as a C++ program is by default, with the shared
// libstdc++ (and libm and libgcc_s under it).
#include <cstdio>
#include <string>

int main() {
    std::string line;
    for (int c; (c = std::getchar()) != EOF && c != '\n';) line += static_cast<char>(c);
    return static_cast<int>(line.size() % 2);
}
