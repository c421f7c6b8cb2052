# The desktop tool (Qt 6).
