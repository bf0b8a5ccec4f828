// apmalert: start-up wiring only; the work lives in the apmalert_core library.
int main() {
  return 0;
}
