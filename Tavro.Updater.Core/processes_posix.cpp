// Process services of the platform.
