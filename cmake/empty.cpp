// Stands in for the sources of a folder that has only headers so far.
