/* Holds one function, which takes no arguments and returns zero. */
int tarvel_not_sd_bus(void) { return 0; }
