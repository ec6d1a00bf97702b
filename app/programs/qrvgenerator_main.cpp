// The load generator program (being built up).
int main() { return 0; }
