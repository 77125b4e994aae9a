#include "app/run.h"

int main() { return ostley::app::run(); }
