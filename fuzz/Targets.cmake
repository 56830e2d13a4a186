# The fuzz targets, each fuzz/<name>.cpp with its corpus in fuzz/corpus/<name>.
set(stayvant_fuzz_targets
    http_request_parser
    json_document
    codex_toml
    mcp_message
    payload_extractor
    shell_rc_block
)
