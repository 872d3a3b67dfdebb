// Sample stand-in for the product's companion program for planned actions.
#include <cstdio>

int main() {
  std::puts("Actions 1.0 - keine geplanten Aktionen.");
  return 0;
}
