// apmfeed: start-up wiring only; the work lives in the apmfeed_core library.
int main() {
  return 0;
}
