// A library that a test places beside its program, where the restricted search must not find it.
extern "C" __declspec(dllexport) int PlantedProbe() {
  return 42;
}
