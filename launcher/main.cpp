// launcher: start-up wiring only; the work lives in the launcher_core library.
int main() {
  return 0;
}
