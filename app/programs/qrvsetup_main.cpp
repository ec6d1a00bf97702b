// The set-up program of the load generator (being built up).
int main() { return 0; }
