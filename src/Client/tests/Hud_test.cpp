// The HUD module: its start-up, record, frame and modes (cases follow).
#include <gtest/gtest.h>
