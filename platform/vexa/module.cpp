// Placeholder until the vexa library has sources of its own.
