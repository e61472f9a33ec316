/*
 * Declares the closing summary line, given a sum and its count.
 */
#pragma once
void print_summary(long total, int count);
