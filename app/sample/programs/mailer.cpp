// Sample stand-in for the product's mail companion program.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("Mailer 1.0 - Aufruf: Mailer <Archiv>");
    return 1;
  }
  std::printf("Mailer 1.0 - %s wuerde jetzt versendet.\n", argv[1]);
  return 0;
}
