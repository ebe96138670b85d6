/* A tiny run-time library for the dynamic-linking tests, built twice with different
 * SAMPLE_VALUE and SAMPLE_ONLY_SYMBOL. */
int kiv_sample_value(void) { return SAMPLE_VALUE; }

int SAMPLE_ONLY_SYMBOL(void) { return SAMPLE_VALUE * 10; }
