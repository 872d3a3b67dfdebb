// Sample stand-in for the product's main program: it names itself and the archive library.
#include <cstdio>

int main() {
  std::puts("Zandro 1.0 - Archive packen, entpacken und versenden.");
  std::puts("Beispielprogramm des Beispiel-Bundles.");
  return 0;
}
