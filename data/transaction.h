#pragma once

namespace kavrel::data {

class Connection;

// One transaction on a connection: the statements run until commit() are
// stored together or not at all. Ended without commit() (an exception on
// its way), it rolls back. Datasets posting meanwhile are committed with it,
// not each by itself. Not nested.
class Transaction {
public:
    // Begins; throws DatabaseError when the server refuses or is gone.
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Stores everything; throws DatabaseError, and then nothing is stored.
    void commit();
    // Drops everything. Never throws: a lost session drops it by itself.
    void rollback() noexcept;

private:
    Connection& m_connection;
    bool m_open = false;
};

} // namespace kavrel::data
