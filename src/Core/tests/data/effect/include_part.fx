#define PART_VALUE 11
int Part = 1;
