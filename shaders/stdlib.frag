// Shared helpers of the viewer's shader stages.
