// Keeps the tools library non-empty before the tools land.
