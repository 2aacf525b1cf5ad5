glsl a { void main() { } }
techniques S (0, 1, 2, 0xFFFFFFFF) { pass { vertex = a; fragment = a; } }
